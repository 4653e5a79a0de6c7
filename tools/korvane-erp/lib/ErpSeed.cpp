/*
 * Fills an ERP with made-up source rows, has the database build packages from them and then gives
 * those packages the traces of having been sent. SeedErp runs it all: one of three seeds writes
 * rows through TPlant and returns a list of plans, ApplyPlan processes and marks each planned day,
 * and logins follow after the commit. The order is fixed, since processing needs the source rows
 * and marking needs the processed ones. One TSeedRandom, shared by reference, supplies the varying
 * values, so an extra draw changes what comes after it.
 */
#include "tools/korvane-erp/lib/ErpSeed.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "tools/korvane-erp/lib/ErpSourceWriter.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane::erp {

namespace {

// splitmix64: the same numbers for the same seed on every platform and compiler, which
// the standard library's distributions do not promise.
class TSeedRandom {
public:
  explicit TSeedRandom(std::uint64_t seed) : FState(seed) {}
  // Moves the state on by a fixed step and mixes a copy of it, so the nth number depends on the
  // seed and n alone. The sums and products are meant to wrap at 64 bits, which unsigned
  // arithmetic guarantees; a signed type would not do.
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number in [low, high].
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    // high must not be below low, else the divisor can become 0. Between(4, 8) takes the remainder
    // by 5, which is 0 to 4, and adds 4. One number is drawn, even when low equals high.
    return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // True about once in n calls; n must be at least 1.
  bool OneIn(int n) { return Between(1, n) == 1; }
  // Text, so leading zeros survive and the length is exactly count. It uses up count draws.
  std::string Digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + Between(0, 9)));
    return text;
  }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    // N comes from the array's type, so the index stays within the table when entries are added or
    // removed. The result refers to the table's own entry.
    return items[Between(0, N - 1)];
  }

private:
  // Copying this object would make both copies give the same numbers, which is why TPlant holds a
  // reference.
  std::uint64_t FState;
};

// Plain C strings, so the tables below can be constexpr and live as long as the program. TPlant
// relies on that when it keeps a pointer to an entry.
struct TCompany {
  long long Code;
  const char* RazaoSocial;
  const char* NomeFantasia;
  const char* Cnpj;
  const char* Unidade;  // the plant's inspection-service number
};

// Used by the demo and the scale seed. LoginsFor takes entries 0 and 1 by position: the first
// becomes the default company, the second that of the extra demo login. The two CNPJs share their
// first eight digits and differ in the branch number, 0001 and 0002.
constexpr TCompany DemoCompanies[] = {
    {1, "Frigorífico Korvane Ltda", "Korvane Matriz", "12345678000195", "2543"},
    {2, "Frigorífico Korvane Centro-Oeste Ltda", "Korvane Centro-Oeste", "12345678000276", "4410"},
};
constexpr TCompany EdgeCompanyInfo = {EdgeCompany, "Frigorífico Borda S.A.", "Borda", "98765432000110", "9001"};

// Document holds digits only: 14 for a company's CNPJ or 11 for a person's CPF. Escala tells the
// two apart by this length.
struct TParty {
  const char* Name;
  const char* Document;
  const char* City;
  const char* State;
  const char* Cep;
};
constexpr TParty Producers[] = {
    {"Agropecuária Boa Vista Ltda", "23456789000104", "Cuiabá", "MT", "78000000"},
    {"João Carlos Ferreira", "52998224725", "Rondonópolis", "MT", "78700000"},
    {"Fazendas Reunidas Araguaia S.A.", "34567890000115", "Barra do Garças", "MT", "78600000"},
    {"Maria Helena Prado", "11144477735", "Campo Grande", "MS", "79000000"},
};
constexpr TParty Customers[] = {
    {"Distribuidora Paulista de Carnes Ltda", "45678901000126", "São Paulo", "SP", "01000000"},
    {"Supermercados Planalto S.A.", "56789012000137", "Brasília", "DF", "70000000"},
    {"Casa de Carnes Sul Ltda", "67890123000148", "Curitiba", "PR", "80000000"},
};
// Each pair is a product code and its description; the builders read them as product[0] and
// product[1].
constexpr const char* Products[][2] = {
    {"PICANHA", "Picanha bovina resfriada"}, {"CONTRAFILE", "Contrafilé bovino resfriado"},
    {"ALCATRA", "Alcatra bovina resfriada"}, {"PATINHO", "Patinho bovino congelado"},
    {"ACEM", "Acém bovino congelado"},
};
constexpr const char* Breeds[] = {"1", "2", "5", "7"};

// Goes through milliseconds and takes negative minutes, which the builders use to go back in time.
TDateTime AddMinutes(const TDateTime& time, std::int64_t minutes) {
  return TDateTime::FromMilliseconds(time.Milliseconds() + minutes * 60'000);
}
// A day is a fixed 1440 minutes, so the time of day stays as it was.
TDateTime AddDays(const TDateTime& time, int days) { return AddMinutes(time, std::int64_t{days} * 24 * 60); }
// Works in whole cents to keep binary fractions out: 22005 gives "220.05". The two-digit remainder
// keeps the zero. Meant for amounts from 0 up.
std::string Cents(std::int64_t cents) { return fmt::format("{}.{:02}", cents / 100, cents % 100); }
// 15 March 2024 gives "20240315"; the padding keeps the length at eight.
std::string DayTag(const TDateTime& day) { return fmt::format("{:04}{:02}{:02}", day.Year(), day.Month(), day.Day()); }

// How much one company does on one day.
struct TVolume {
  // Callers fill these ten numbers by position, so a change of order here changes their meaning
  // without an error.
  int Escalas, AnimalsPerEscala, Desossas, QuartersPerDesossa, Orders, ItemsPerOrder, BoxRecords, BoxesPerRecord,
      Shipments, BoxesPerShipment;
};

// Writes the source rows of the plant's days. Each row builder fills an ordinary row
// that the edge seed may change before it is written.
class TPlant {
public:
  // Keeps references to both, so writer and random have to outlive the plant. Company and Day must
  // be called before the first row is built: the builders read FCompany, which starts as null.
  TPlant(TSourceWriter& writer, TSeedRandom& random) : FWriter(writer), FRandom(random) {}

  // Keeps the address, not a copy; pass an entry of a table that stays alive.
  void Company(const TCompany& company) { FCompany = &company; }
  void Day(const TDateTime& day) { FDay = day; }

  // Writes a row that stands on its own: a new id, the current company and the current day,
  // followed by the columns of record. With an empty record those three are all that is written.
  // The id returned is what Child needs as parent.
  std::int64_t Top(const std::string& table, TRecord record) {
    const std::string name = "talvor_pec." + table;
    const std::int64_t id = FWriter.NextSourceId(name);
    TRecord row;
    row.Int("id_src", id).Int("codigo_empresa", FCompany->Code).Time("data_operacao", FDay);
    for (const auto& [column, value] : record.Values()) row.Set(column, value);
    FWriter.Insert(name, row);
    return id;
  }
  // Like Top, but the row carries its parent's id in place of company and day, so it belongs to a
  // package through that parent.
  std::int64_t Child(const std::string& table, std::int64_t parent, TRecord record) {
    const std::string name = "talvor_pec." + table;
    const std::int64_t id = FWriter.NextSourceId(name);
    TRecord row;
    row.Int("id_src", id).Int("id_src_pai", parent);
    for (const auto& [column, value] : record.Values()) row.Set(column, value);
    FWriter.Insert(name, row);
    return id;
  }

  // Calls in a chain run from left to right, so moving a column that draws a number, or adding
  // one, changes the columns after it for the same seed.
  TRecord Escala(int number, int animals) {
    const TParty& producer = FRandom.Pick(Producers);
    TRecord r;
    // The second lot of 15 March 2024 gets "20240315-02" and order "OP2024031502". The purchase
    // lies two days back, 480 to 1080 minutes after midnight, that is from 08:00 to 18:00.
    // prod_tipo is 1 for an 11-digit document and 2 otherwise.
    r.Time("dt_abate", FDay).Int("id_lote_abate_meridel", FRandom.Between(100000, 999999))
        .Text("cnpj_industria_abate", FCompany->Cnpj).Text("tipo_unidade_abate", "SIF")
        .Text("nr_unidade_abate", FCompany->Unidade).Text("nr_lote_abate", Lot(number))
        .Text("nr_op_abate", fmt::format("OP{}{:02}", DayTag(FDay), number)).Int("nr_seq_abate", number)
        .Text("sexo", FRandom.OneIn(2) ? "M" : "F").Text("nr_ordem_compra", "OC" + FRandom.Digits(6))
        .Int("qtde_animais", animals).Time("dt_compra", AddMinutes(AddDays(FDay, -2), FRandom.Between(480, 1080)))
        .Text("prod_nome_razaosocial", producer.Name).Text("prod_cpf_cnpj", producer.Document)
        .Text("prod_nr_ie", FRandom.Digits(9)).Text("prod_email", "contato@produtor.com.br")
        .Int("prod_tipo", std::string_view(producer.Document).size() == 11 ? 1 : 2)
        .Text("prod_endereco", "Rodovia BR-163, km " + std::to_string(FRandom.Between(10, 900)))
        .Text("prod_cidade", producer.City).Text("prod_estado", producer.State).Text("prod_cep", producer.Cep)
        .Text("prop_nome", std::string("Fazenda ") + FRandom.Pick(Breeds) + " Irmãos")
        .Text("prop_endereco", "Zona rural").Text("prop_cidade", producer.City)
        .Text("prop_estado", producer.State).Text("prop_cep", producer.Cep)
        .Text("prop_geo_latitude", fmt::format("-{}.{:04}", FRandom.Between(10, 22), FRandom.Between(0, 9999)))
        .Text("prop_geo_longitude", fmt::format("-{}.{:04}", FRandom.Between(47, 58), FRandom.Between(0, 9999)))
        .Text("prop_nr_car", fmt::format("{}-{}-{}", producer.State, FRandom.Digits(7), FRandom.Digits(32)))
        .Text("sigla_habilitacao", "UE").Text("descricao_habilitacao", "União Europeia");
    return r;
  }
  // OrdinaryDay passes ten times the escala plus the pen, so pen 1 of escala 2 is "C21".
  TRecord Curral(int number) { return TRecord().Text("curral", fmt::format("C{:02}", number)); }
  TRecord Analise() {
    TRecord r;
    r.Text("analise_status", "Aprovado").Text("analise_cnpj_empresa", "11222333000181")
        .Text("analise_id", "AN-" + FRandom.Digits(10)).Text("analise_hash_blockchain", Hex(64));
    return r;
  }
  // escala is the number given to the parent's builder; with it nr_op_abate comes out the same as
  // in the parent row. number shifts the weighing by a minute per animal from 06:00 and alternates
  // nr_banda between 1 and 2.
  TRecord Animal(int escala, int number) {
    TRecord r;
    // About one animal in 40 gets an empty TSeedValue as its weight. The weight is drawn only when
    // there is one, so that case also shifts the numbers that follow.
    r.Int("id_lote_abate", FRandom.Between(100000, 999999)).Text("cnpj_industria_abate", FCompany->Cnpj)
        .Text("razao_social_industria_abate", FCompany->RazaoSocial).Text("tipo_unidade_abate", "SIF")
        .Text("nr_unidade_abate", FCompany->Unidade).Text("nr_op_abate", fmt::format("OP{}{:02}", DayTag(FDay), escala))
        .Text("prod_cpf_cnpj", FRandom.Pick(Producers).Document).Time("dt_abate", FDay)
        .Int("flag_contusao", FRandom.OneIn(10) ? 1 : 0).Int("id_destino_abate", 1).Int("id_motivo_dif", 0)
        .Text("nr_sisbov", "105" + FRandom.Digits(12)).Int("nr_banda", 1 + number % 2)
        .Text("sexo", FRandom.OneIn(2) ? "M" : "F").Text("nr_chip", "982" + FRandom.Digits(12))
        .Text("cod_barra", "789" + FRandom.Digits(15))
        .Set("peso_carcaca", FRandom.OneIn(40) ? TSeedValue{} : TSeedValue{Cents(FRandom.Between(22000, 32000))})
        .Time("hr_ultima_pesagem", AddMinutes(FDay, 360 + number)).Int("id_acabamento", FRandom.Between(1, 5))
        .Int("id_conformacao", FRandom.Between(1, 5)).Text("codigo_habilitacao", "UE")
        .Text("descricao_habilitacao", "União Europeia").Int("id_categoria", FRandom.Between(1, 3))
        .Int("id_maturidade", FRandom.Between(0, 8)).Text("id_raca", FRandom.Pick(Breeds));
    return r;
  }
  // Draws no random number, so it can be called without shifting later values. The slaughter date
  // is the day before.
  TRecord Desossa(int number) {
    TRecord r;
    r.Text("cnpj_industria_desossa", FCompany->Cnpj).Text("razao_social_industria_desossa", FCompany->RazaoSocial)
        .Text("tipo_unidade_desossa", "SIF").Text("nr_unidade_desossa", FCompany->Unidade).Time("dt_desossa", FDay)
        .Text("nr_op_desossa", fmt::format("DS{}{:02}", DayTag(FDay), number)).Text("tipo_unidade_abate", "SIF")
        .Text("nr_unidade_abate", FCompany->Unidade).Text("nr_op_abate", fmt::format("OP{}01", DayTag(FDay)))
        .Time("dt_abate", AddDays(FDay, -1));
    return r;
  }
  // number counts from 1 here, so nr_banda starts with 2 for the first quarter. The weight lies
  // between 40.00 and 70.00.
  TRecord Quarter(int number) {
    TRecord r;
    r.Text("cnpj_industria_abate", FCompany->Cnpj).Text("razao_social_industria_abate", FCompany->RazaoSocial)
        .Time("dt_abate", AddDays(FDay, -1)).Text("nr_lote_abate", Lot(1)).Int("nr_sequencial", number)
        .Int("nr_banda", 1 + number % 2).Text("tipo_unidade_abate", "SIF").Text("nr_unidade_abate", FCompany->Unidade)
        .Text("codigo_barra_abate", "789" + FRandom.Digits(15)).Text("codigo_barra_corte", "790" + FRandom.Digits(15))
        .Text("peso_corte", Cents(FRandom.Between(4000, 7000))).Int("tipo_corte", FRandom.Between(1, 4))
        .Text("nr_sisbov", "105" + FRandom.Digits(12));
    return r;
  }
  // 0 means the European Union, any other number China. OrdinaryDay passes the remainder by 2, so
  // the first desossa of a day gets China and the second the European Union.
  TRecord Habilitacao(int number) {
    return TRecord().Text("codigo_habilitacao", number == 0 ? "UE" : "CN")
        .Text("descricao_habilitacao", number == 0 ? "União Europeia" : "China");
  }
  TRecord Order(int number) {
    // Odd orders are of type 2, even ones of type 1, so a day with two orders has both. Code and
    // description follow this one flag and stay in step.
    const bool grinding = number % 2 == 1;
    TRecord r;
    // 1110 minutes is 18:30, so order 1 is transmitted at 18:31, later than the weighings of a day
    // with few rows.
    r.Text("cnpj_industria_produtora", FCompany->Cnpj).Text("descricao_industria_produtora", FCompany->RazaoSocial)
        .Text("tipo_unidade_processadora", "SIF").Text("nr_unidade_processadora", FCompany->Unidade)
        .Int("nr_op_processado", OrderNumber(number)).Int("nr_pedido_processado", FRandom.Between(10000, 99999))
        .Text("tipo_op_processado", grinding ? "2" : "1").Text("tipo_op_processado_desc", grinding ? "Moagem" : "Porcionamento")
        .Time("dt_producao", FDay).Time("dt_hora_transmissao", AddMinutes(FDay, 1110 + number));
    return r;
  }
  TRecord OrderInput(int order, int number) {
    const auto& product = FRandom.Pick(Products);
    // In cents. Gross is net plus 60, which is the 0.60 of tara_total, itself 0.20 plus 0.40: a
    // net of 1520 gives "15.20" and "15.80". A change to one of these figures needs the others
    // changed too.
    const std::int64_t net = FRandom.Between(1500, 3000);
    TRecord r;
    r.Int("nr_op_processados_origem", OrderNumber(order) - 1).Text("codigo_barras", "789" + FRandom.Digits(15))
        .Text("gtin", "0789" + FRandom.Digits(10)).Text("sku", product[0]).Text("sku_descricao", product[1])
        .Text("tipo_unidade_abate", "SIF").Text("nr_unidade_abate", FCompany->Unidade).Time("dt_abate", AddDays(FDay, -2))
        .Int("nr_pedido_processados_origem", FRandom.Between(10000, 99999)).Text("tipo_unidade_desossa", "SIF")
        .Text("nr_unidade_desossa", FCompany->Unidade).Text("tipo_unidade_processado", "SIF")
        .Text("nr_unidade_processado", FCompany->Unidade).Time("dt_processado", FDay).Time("dt_embalage", FDay)
        .Time("dt_validade", AddDays(FDay, 90)).Time("dt_hora_pesagem", AddMinutes(FDay, 420 + number))
        .Text("peso_liquido", Cents(net)).Text("peso_bruto", Cents(net + 60)).Int("qtde_pecas", FRandom.Between(1, 12))
        .Text("tara_total", "0.60").Text("tara_primaria", "0.20").Text("tara_secundaria", "0.40")
        .Text("codigo_rastreabilidade_ind", "RI" + FRandom.Digits(10)).Text("codigo_palete_jumbo", "PJ" + FRandom.Digits(6))
        .Text("sequencia", std::to_string(number + 1)).Text("equipamento", "Balança 0" + std::to_string(1 + number % 3))
        .Text("linha", "Linha 1").Text("ciclo", "Ciclo " + std::to_string(1 + number % 2))
        .Text("lote_recebimento_ingredientes", "LR" + FRandom.Digits(6));
    return r;
  }
  TRecord OrderOutput(int order, int number) {
    const auto& product = FRandom.Pick(Products);
    // The same rule as for the inputs with other figures: gross is net plus 45, and tara_total
    // 0.45 is 0.15 plus 0.30.
    const std::int64_t net = FRandom.Between(1000, 2500);
    TRecord r;
    // Weighing starts 900 minutes after midnight, at 15:00, while the inputs start at 07:00. So on
    // a day with few items an order takes in its material before it gives out products.
    r.Int("nr_op_processado", OrderNumber(order)).Text("codigo_barras", "791" + FRandom.Digits(15))
        .Text("sku", product[0]).Text("sku_descricao", product[1]).Text("tipo_unidade_processado", "SIF")
        .Text("nr_unidade_processado", FCompany->Unidade).Time("dt_processado", FDay).Text("peso_liquido", Cents(net))
        .Text("peso_bruto", Cents(net + 45)).Text("gtin", "0789" + FRandom.Digits(10))
        .Int("nr_pedido_processado", FRandom.Between(10000, 99999)).Time("dt_hora_pesagem", AddMinutes(FDay, 900 + number))
        .Time("dt_embalagem", FDay).Time("dt_validade", AddDays(FDay, 120)).Int("qtde_pecas", FRandom.Between(1, 12))
        .Text("tara_total", "0.45").Text("tara_primaria", "0.15").Text("tara_secundaria", "0.30")
        .Text("codigo_rastreabilidade_ind", "RI" + FRandom.Digits(10)).Text("codigo_palete_jumbo", "PJ" + FRandom.Digits(6))
        .Text("sequencia", std::to_string(number + 1)).Text("equipamento", "Embaladora 02").Text("ciclo", "Ciclo 1")
        .Text("linha", "Linha 2");
    return r;
  }
  // Order numbers of box records start at 51, which keeps them apart from the processing orders of
  // a small day, counted from 1. Box adds the same 50, so that its nr_op matches the parent.
  TRecord BoxRecord(int number) {
    TRecord r;
    r.Text("cnpj_industria", FCompany->Cnpj).Text("razao_social_industria", FCompany->RazaoSocial)
        .Text("tipo_unidade_processadora", "SIF").Text("nr_unidade_processadora", FCompany->Unidade)
        .Int("nr_ordem_producao", OrderNumber(50 + number)).Int("tipo_ordem_producao", 1)
        .Text("tipo_op_processado_desc", "Embalagem").Time("dt_producao", FDay).Text("tipo", "Caixa")
        .Int("nr_pedido_processado", FRandom.Between(10000, 99999)).Time("dt_hora_inicio_processo", AddMinutes(FDay, 400 + number));
    return r;
  }
  TRecord Box(int record, int number) {
    const auto& product = FRandom.Pick(Products);
    // Gross is net plus 80 cents, equal to tara_total 0.80, which is 0.30 plus 0.50.
    const std::int64_t net = FRandom.Between(1800, 2500);
    TRecord r;
    r.Text("nr_op", std::to_string(OrderNumber(50 + record))).Text("codigo_barras", "(01)0789" + FRandom.Digits(10) + "(10)" + FRandom.Digits(6))
        .Text("codigo_palete", "PL" + FRandom.Digits(8)).Text("peso_liquido", Cents(net)).Text("peso_bruto", Cents(net + 80))
        .Text("sku_codigo_estoque", product[0]).Text("sku_descricao_estoque", product[1])
        .Text("sku_codigo_venda", std::string("V-") + product[0]).Text("sku_descricao_venda", product[1])
        .Int("sku_qtde_pecas", FRandom.Between(4, 16)).Text("sku_tipo_produto", "Resfriado").Time("dt_embalagem", FDay)
        .Time("dt_validade", AddDays(FDay, 60)).Time("dt_hora_pesagem", AddMinutes(FDay, 500 + number))
        .Int("tipo_armazenamento", 1).Int("tipo_embalagem", 1).Text("tara_total", "0.80").Text("tara_primaria", "0.30")
        .Text("tara_secundaria", "0.50").Text("codigo_embalagem_jumbo", "EJ" + FRandom.Digits(6))
        .Text("sku_gtin", "0789" + FRandom.Digits(10)).Text("nr_lote_producao", "LP" + DayTag(FDay));
    return r;
  }
  // boxes is the number of boxes that will really be written. The total follows it at 21.50 each:
  // two boxes give "43.00" and none gives "0.00".
  TRecord Shipment(int number, int boxes) {
    const TParty& customer = FRandom.Pick(Customers);
    // Two fixed and 42 drawn digits make the 44 of an NF-e access key. It is drawn once and kept,
    // because nf_chave and the Id inside nf_xml must show the same key.
    const std::string key = "51" + FRandom.Digits(42);
    TRecord r;
    r.Text("cnpj_local_estoque", FCompany->Cnpj).Text("razao_social_local_estoque", FCompany->RazaoSocial)
        .Int("nr_pedido", FRandom.Between(100000, 999999)).Int("nr_ordem_compra", FRandom.Between(100000, 999999))
        .Text("un_medida", "KG").Text("qtde_total_pedido", Cents(std::int64_t{boxes} * 2150))
        .Text("cnpj_destino_estoque", customer.Document).Text("razao_social_destino_estoque", customer.Name)
        .Time("dt_venda", AddDays(FDay, -3)).Time("dt_expedicao", FDay).Time("dt_despacho", FDay)
        .Time("dt_carregamento", FDay).Int("nf_numero", FRandom.Between(1000, 999999)).Int("nf_carga", number + 1)
        .Int("nf_natureza", 5101).Text("nf_origem_nome_razaosocial", FCompany->RazaoSocial)
        .Text("nf_origem_cpf_cnpj", FCompany->Cnpj).Text("nf_origem_cidade", "Cuiabá").Text("nf_origem_estado", "MT")
        .Text("nf_origemo_pais", "Brasil").Text("nf_destino_nome_razaosocial", customer.Name)
        .Text("nf_destino_cpf_cnpj", customer.Document).Text("nf_destino_cidade", customer.City)
        .Text("nf_destino_estado", customer.State).Text("nf_destino_pais", "Brasil").Time("nf_dt_compra", AddDays(FDay, -3))
        .Time("nf_dt_emissao", FDay).Text("nf_chave", key)
        .Text("nf_xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"4.00\">\n  <NFe><infNFe Id=\"NFe" +
                            key + "\"/></NFe>\n</nfeProc>\n")
        .Text("nr_container", "CONT" + FRandom.Digits(7)).Text("contra_marca", "CM" + FRandom.Digits(4))
        .Text("cnpj_distribuidor", customer.Document).Text("razao_social_distribuidor", customer.Name)
        .Int("nr_pedido_matriz", FRandom.Between(100000, 999999));
    return r;
  }
  TRecord ShippedBox(int number) {
    const auto& product = FRandom.Pick(Products);
    TRecord r;
    r.Text("codigo_barras", "(01)0789" + FRandom.Digits(10) + "(10)" + FRandom.Digits(6))
        .Text("sku_codigo_estoque", product[0]).Text("sku_descricao_estoque", product[1])
        .Text("sku_codigo_venda", std::string("V-") + product[0]).Text("sku_descricao_venda", product[1])
        .Int("sku_qtde_pecas", FRandom.Between(4, 16)).Text("sku_tipo_produto", "Resfriado")
        .Text("nr_op", std::to_string(OrderNumber(50 + number % 2))).Int("nr_pedido_processados", FRandom.Between(10000, 99999))
        .Text("codigo_palete_jumbo", "PJ" + FRandom.Digits(6)).Time("dt_abate", AddDays(FDay, -2))
        .Text("tipo_unidade_abate", "SIF").Text("nr_unidade_abate", FCompany->Unidade).Text("nr_lote_abate", Lot(1))
        .Text("codigo_palete", "PL" + FRandom.Digits(8)).Text("sku_gtin", "0789" + FRandom.Digits(10));
    return r;
  }

  // One ordinary day of a company.
  void OrdinaryDay(const TVolume& volume) {
    // In each of these loops the parent is written first, since its children need the id that Top
    // returns. The order of the loops is also the order of the random draws.
    for (int e = 1; e <= volume.Escalas; ++e) {
      const std::int64_t escala = Top("src_apuracao_escala", Escala(e, volume.AnimalsPerEscala));
      // Two pens and one analysis per escala, whatever the volume; just the number of animals
      // varies.
      for (int c = 1; c <= 2; ++c) Child("src_ap_escala_currais", escala, Curral(e * 10 + c));
      Child("src_ap_escala_analises", escala, Analise());
      for (int a = 0; a < volume.AnimalsPerEscala; ++a) Child("src_ap_escala_animais", escala, Animal(e, a));
    }
    for (int d = 1; d <= volume.Desossas; ++d) {
      const std::int64_t desossa = Top("src_ap_prod_desossa", Desossa(d));
      for (int q = 1; q <= volume.QuartersPerDesossa; ++q) Child("src_ap_prod_desossa_entrada", desossa, Quarter(q));
      Child("src_ap_prod_desossa_habilit", desossa, Habilitacao(d % 2));
    }
    for (int o = 1; o <= volume.Orders; ++o) {
      const std::int64_t order = Top("src_ap_prod_proces", Order(o));
      for (int i = 0; i < volume.ItemsPerOrder; ++i) Child("src_ap_prod_proces_entrada", order, OrderInput(o, i));
      for (int i = 0; i < volume.ItemsPerOrder; ++i) Child("src_ap_prod_proces_saida", order, OrderOutput(o, i));
    }
    for (int b = 1; b <= volume.BoxRecords; ++b) {
      const std::int64_t record = Top("src_ap_prod_caixas", BoxRecord(b));
      for (int i = 0; i < volume.BoxesPerRecord; ++i) Child("src_ap_prod_caixas_item", record, Box(b, i));
    }
    for (int s = 1; s <= volume.Shipments; ++s) {
      // Now and then an order leaves without its boxes recorded: an inconsistency to fix.
      const int boxes = FRandom.OneIn(12) ? 0 : volume.BoxesPerShipment;
      // Shipment gets the count after the chance of zero, so an order without boxes also has a
      // total of zero.
      const std::int64_t shipment = Top("src_ap_movi_pedido", Shipment(s, boxes));
      for (int i = 0; i < boxes; ++i) Child("src_ap_movi_pedido_caixas", shipment, ShippedBox(i));
    }
  }

private:
  // Escala and the rows that refer to a lot use this one format, so equal numbers on the same day
  // give equal lots.
  std::string Lot(int number) const { return fmt::format("{}-{:02}", DayTag(FDay), number); }
  // Packs year, month, day and number into one integer: order 1 of 15 March 2024 is 240315001.
  // number has three digits to itself; from 1000 on it would run into the day.
  std::int64_t OrderNumber(int number) const {
    return (FDay.Year() % 100) * 10'000'000LL + FDay.Month() * 100'000LL + FDay.Day() * 1000LL + number;
  }
  std::string Hex(int count) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    // The array also holds a closing zero byte at index 16, which the upper limit of 15 keeps out.
    for (int i = 0; i < count; ++i) text.push_back(Digits[FRandom.Between(0, 15)]);
    return text;
  }

  TSourceWriter& FWriter;
  TSeedRandom& FRandom;
  // Null until Company is called.
  const TCompany* FCompany = nullptr;
  TDateTime FDay;
};

// ---- package states -------------------------------------------------------------------

enum class TPackageState { Unprocessed, Pending, Sent, SentWithErrors };

// One company and day with the state it should have once seeding ends. The seeds only write source
// rows and list these; ApplyPlan makes them true.
struct TPackagePlan {
  long long Company;
  TDateTime Day;
  TPackageState State;
};

// The names must match :empresa and :dia in the SQL pieces below. Callers add further parameters
// to the list they get back.
TDbParams PackageParams(const TPackagePlan& plan) {
  return {{"empresa", static_cast<std::int64_t>(plan.Company)}, {"dia", plan.Day}};
}

// Starts with a blank so that it can be put straight behind a statement.
constexpr std::string_view PackageWhere = " WHERE codigo_empresa = :empresa AND data_apuracao = :dia";
// Used with IN, so it may give several production rows. PackageKey is used with "=" and therefore
// counts on at most one package per company and day.
constexpr std::string_view ProdOfPackage =
    "(SELECT r.id_tb_ap_prod FROM talvor_pec.tb_ap_prod r, talvor_pec.tb_apuracao a"
    " WHERE r.id_tb_apuracao = a.id_tb_apuracao AND a.codigo_empresa = :empresa AND a.data_apuracao = :dia)";
constexpr std::string_view PackageKey =
    "(SELECT a.id_tb_apuracao FROM talvor_pec.tb_apuracao a WHERE a.codigo_empresa = :empresa AND a.data_apuracao = :dia)";

// The three row-level stages: table, key, identifier column, identifier prefix, how the
// rows belong to the package.
struct TRowStage {
  // Describes a stage whose rows get identifiers one by one, while escalas, animals and desossas
  // have theirs in the package row. UnderProduction tells whether the rows hang on tb_ap_prod or
  // directly on tb_apuracao.
  const char* Table;
  const char* Key;
  const char* IdColumn;
  const char* Prefix;
  bool UnderProduction;
};
// The position matters for the first entry, which MarkSentWithErrors takes as the processed
// products. ApplyEdgeMarks searches by table name instead.
constexpr TRowStage RowStages[] = {
    {"tb_ap_prod_proces", "id_tb_ap_prod_proces", "id_integracao_processo", "PROC-", true},
    {"tb_ap_prod_caixas", "id_tb_ap_prod_caixas", "id_integracao_caixas", "CX-", true},
    {"tb_ap_movi_pedido", "id_tb_ap_movi_pedido", "id_integracao_movimentacao", "MOV-", false},
};

// Gives the whole WHERE clause, so a caller can only add further conditions with AND.
std::string RowsOfPackage(const TRowStage& stage) {
  return stage.UnderProduction ? std::string(" WHERE id_tb_ap_prod IN ") + std::string(ProdOfPackage)
                               : std::string(" WHERE id_tb_apuracao = ") + std::string(PackageKey);
}

// Which of a package's rows of a stage are marked.
enum class TMarkedRows { All, FirstOnly };

// The service's identifiers, as the sender writes them back.
void MarkRowsIntegrated(TDbConnection& db, const TRowStage& stage, const TPackagePlan& plan, TMarkedRows rows) {
  // Builds the identifier in SQL from prefix and key, so one statement serves all rows: key 17 in
  // tb_ap_prod_proces becomes "PROC-17". Table and column names cannot be parameters and come from
  // RowStages; company and day are bound.
  std::string sql = std::string("UPDATE talvor_pec.") + stage.Table + " SET " + stage.IdColumn + " = '" + stage.Prefix +
                    "' || CAST(" + stage.Key + " AS VARCHAR(40))" + RowsOfPackage(stage);
  // Narrows the update to the row with the lowest key of this package. The condition on the
  // package is repeated inside, else the minimum would be taken over the whole table.
  if (rows == TMarkedRows::FirstOnly) {
    sql += std::string(" AND ") + stage.Key + " = (SELECT MIN(" + stage.Key + ") FROM talvor_pec." + stage.Table +
           RowsOfPackage(stage) + ")";
  }
  db.Execute(sql, PackageParams(plan));
}

// The day after at 06:15: a package of 15 March is sent on 16 March.
TDateTime SendTime(const TPackagePlan& plan) { return AddMinutes(AddDays(plan.Day, 1), 6 * 60 + 15); }

// Sets the package row to fully sent and then gives each row of the three row-level stages an
// identifier. The tag joins day and company, as in "20240315-1", so identifiers differ between
// packages. Without a package row the updates match nothing, so ProcessPackage has to run before.
void MarkSent(TDbConnection& db, const TPackagePlan& plan, const std::string& sender) {
  const std::string tag = DayTag(plan.Day) + "-" + std::to_string(plan.Company);
  TDbParams params = PackageParams(plan);
  params.push_back({"envio", SendTime(plan)});
  params.push_back({"usuario", sender});
  params.push_back({"escala", "ESC-" + tag});
  params.push_back({"animais", "ANI-" + tag});
  params.push_back({"desossas", "DES-" + tag});
  params.push_back({"log", std::string(R"({"escalas":"OK","animais":"OK","desossas":"OK","processados":"OK","caixas":"OK","movimentacoes":"OK"})")});
  db.Execute("UPDATE talvor_pec.tb_apuracao SET enviado = 1, data_envio = :envio, usuario_envio = :usuario,"
             " log_envio = :log, integracao_escala = 1, integracao_animais = 1, integracao_desossas = 1,"
             " integracao_processados = 1, integracao_caixas = 1, integracao_movimentacao = 1,"
             " id_integracao_escala = :escala, id_integracao_animais = :animais, id_integracao_desossas = :desossas" +
                 std::string(PackageWhere),
             params);
  for (const TRowStage& stage : RowStages) MarkRowsIntegrated(db, stage, plan, TMarkedRows::All);
}

// Takes the package id by INSERT from SELECT, so no query is needed beforehand, and a day without
// a package gets no log row.
void AddSendLog(TDbConnection& db, const TPackagePlan& plan, const std::string& processo, std::int64_t code,
                const std::string& message) {
  TDbParams params = PackageParams(plan);
  params.push_back({"id", db.NextSequenceValue("talvor_pec.sq_tb_apuracao_logenvio")});
  params.push_back({"data", SendTime(plan)});
  params.push_back({"processo", processo});
  params.push_back({"codigo", code});
  params.push_back({"mensagem", message});
  db.Execute("INSERT INTO talvor_pec.tb_apuracao_logenvio"
             " (id_tb_apuracao_logenvio, id_tb_apuracao, data, processo, codigo_erro, status, mensagem)"
             " SELECT :id, a.id_tb_apuracao, :data, :processo, :codigo, 'Erro', :mensagem FROM talvor_pec.tb_apuracao a" +
                 std::string(PackageWhere),
             params);
}

// The first three stages accepted, the processed products stopped after the first order.
void MarkSentWithErrors(TDbConnection& db, const TPackagePlan& plan, const std::string& sender) {
  // Differs from MarkSent in that enviado stays 0 although date and user of the sending are
  // filled, and in that the log ends at the failed stage.
  const std::string tag = DayTag(plan.Day) + "-" + std::to_string(plan.Company);
  TDbParams params = PackageParams(plan);
  params.push_back({"envio", SendTime(plan)});
  params.push_back({"usuario", sender});
  params.push_back({"escala", "ESC-" + tag});
  params.push_back({"animais", "ANI-" + tag});
  params.push_back({"desossas", "DES-" + tag});
  params.push_back({"log", std::string(R"({"escalas":"OK","animais":"OK","desossas":"OK","processados":"Erro"})")});
  db.Execute("UPDATE talvor_pec.tb_apuracao SET enviado = 0, data_envio = :envio, usuario_envio = :usuario,"
             " log_envio = :log, integracao_escala = 1, integracao_animais = 1, integracao_desossas = 1,"
             " integracao_processados = 0, integracao_caixas = 0,"
             " id_integracao_escala = :escala, id_integracao_animais = :animais, id_integracao_desossas = :desossas" +
                 std::string(PackageWhere),
             params);
  // Only the first order gets an identifier; the others stay without one, which shows where the
  // sending stopped.
  MarkRowsIntegrated(db, RowStages[0], plan, TMarkedRows::FirstOnly);
  // Both entries carry the same time and code, so it is their sequence number that tells them
  // apart.
  AddSendLog(db, plan, "processados", 422, "sku_descricao: campo obrigatório não informado");
  AddSendLog(db, plan, "processados", 422, "dt_hora_pesagem: data posterior à transmissão");
}

void ApplyPlan(TDbConnection& db, const std::vector<TPackagePlan>& plans, const std::string& sender) {
  for (const TPackagePlan& plan : plans) {
    // Leaves the source rows in place without a package, so the seed also has days still to be
    // processed.
    if (plan.State == TPackageState::Unprocessed) continue;
    // Comes before the marking, which updates rows that this call creates. A pending day needs
    // nothing more.
    ProcessPackage(db, plan.Company, plan.Day);
    if (plan.State == TPackageState::Sent) MarkSent(db, plan, sender);
    if (plan.State == TPackageState::SentWithErrors) MarkSentWithErrors(db, plan, sender);
  }
}

// Deletes before inserting, so seeding an ERP again replaces the company instead of adding it
// twice.
void WriteCompany(TDbConnection& db, const TCompany& company) {
  const TDbParams params = {{"codigo", static_cast<std::int64_t>(company.Code)},
                            {"razao", std::string(company.RazaoSocial)},
                            {"fantasia", std::string(company.NomeFantasia)},
                            {"cnpj", std::string(company.Cnpj)}};
  // This statement has one parameter, taken from the front of the list, so codigo must stay first.
  db.Execute("DELETE FROM talvor_fis.empresa WHERE codigo_empresa = :codigo", {params.front()});
  db.Execute("INSERT INTO talvor_fis.empresa (codigo_empresa, razao_social, nome_fantasia, cnpj)"
             " VALUES (:codigo, :razao, :fantasia, :cnpj)",
             params);
}

// ---- the three seeds -------------------------------------------------------------------

std::vector<TDateTime> DaysEndingAt(const TDateTime& end, int days) {
  std::vector<TDateTime> result;
  for (int i = days - 1; i >= 0; --i) result.push_back(AddDays(end.DateOnly(), -i));
  return result;
}

// Oldest first: sent, one sent with errors, pending, and the last days not processed.
TPackageState DemoState(std::size_t index, std::size_t count) {
  // With 30 days, indexes 0 to 19 are sent, 20 is sent with errors, 21 to 24 are pending and 25 to
  // 29 are unprocessed. The tests add to index rather than subtract from count, because an
  // unsigned count below 5 would wrap round. With five days or fewer all stay unprocessed.
  if (index + 5 >= count) return TPackageState::Unprocessed;
  if (index + 9 >= count) return TPackageState::Pending;
  if (index + 10 == count) return TPackageState::SentWithErrors;
  return TPackageState::Sent;
}

std::vector<TPackagePlan> SeedDemo(TPlant& plant, TSeedRandom& random, const TSeedOptions& options) {
  std::vector<TPackagePlan> plans;
  const std::vector<TDateTime> days = DaysEndingAt(options.EndDate, options.Days);
  for (const TCompany& company : DemoCompanies) {
    plant.Company(company);
    for (std::size_t i = 0; i < days.size(); ++i) {
      plant.Day(days[i]);
      // Drawn from the generator the plant uses too, so it is part of the same sequence.
      const int animals = static_cast<int>(random.Between(4, 8));
      // By position: 2 escalas of animals each, 2 desossas with 3 quarters, 2 orders with 2 items,
      // 2 box records with 3 boxes and 2 shipments with 2 boxes.
      plant.OrdinaryDay({2, animals, 2, 3, 2, 2, 2, 3, 2, 2});
      plans.push_back({company.Code, days[i], DemoState(i, days.size())});
    }
  }
  return plans;
}

std::vector<TPackagePlan> SeedScale(TPlant& plant, const TSeedOptions& options) {
  // At least one animal, so the divisions below give usable numbers.
  const int n = std::max(options.AnimalsPerDay, 1);
  // Divides rounding up: for 120 animals per(50) is 3 and per(100) is 2.
  const auto per = [n](int size) { return std::max(1, (n + size - 1) / size); };
  // Above 0, this sets the number of orders, box records and shipments directly, whatever the
  // number of animals.
  const int rows = options.ElementRowsPerDay;
  const int orders = rows > 0 ? rows : per(100);
  const int boxRecords = rows > 0 ? rows : per(50);
  const int shipments = rows > 0 ? rows : per(100);
  // For 120 animals: 3 escalas of 40, 2 desossas with 4 quarters, 2 orders with 5 items, 3 box
  // records with 40 boxes and 2 shipments with 10 boxes. The divisions round down but give at
  // least 1.
  const TVolume volume{per(50), std::max(1, n / per(50)), per(100), 4, orders, 5, boxRecords, std::max(1, n / boxRecords),
                       shipments, 10};
  std::vector<TPackagePlan> plans;
  for (const TCompany& company : DemoCompanies) {
    plant.Company(company);
    for (const TDateTime& day : DaysEndingAt(options.EndDate, options.Days)) {
      plant.Day(day);
      plant.OrdinaryDay(volume);
      // All days are processed but none is sent, so the whole volume is left for sending.
      plans.push_back({company.Code, day, TPackageState::Pending});
    }
  }
  return plans;
}

// Puts blanks at both ends, a tab, a line feed and a carriage return into one value, so a single
// column tests them together.
constexpr const char* EdgeText = "  Texto\tcom TAB,\nLF e\rCR  ";

// No columns of its own: the row written has just what Top or Child adds.
TRecord AllNull() { return TRecord(); }

// Rows that later need an integration identifier, by source table.
struct TEdgeMarks {
  // Each pair is the table of the processed rows, not the source table, and the id of the source
  // row. The identifiers cannot be set while seeding, because the processed rows do not exist
  // until ApplyPlan has run.
  std::vector<std::pair<std::string, std::int64_t>> Blank;  // identifier of blanks only
  std::vector<std::pair<std::string, std::int64_t>> Real;
};

// Writes a row with no values for nearly every table next to rows made by the ordinary builders,
// in which single columns are replaced by special values. Starting from a complete row keeps each
// special value apart from missing ones.
void EdgeKindsDay(TPlant& plant, TEdgeMarks& marks) {
  plant.Top("src_apuracao_escala", AllNull());
  // Replaces values of an ordinary escala: a CNPJ with punctuation, the text with control
  // characters, a coordinate so small that a number could be written with an exponent, and a
  // purchase half an hour before midnight.
  const std::int64_t escala = plant.Top(
      "src_apuracao_escala", plant.Escala(1, 4)
                                 .Text("cnpj_industria_abate", "12.345.678/0001-95")
                                 .Text("prod_nome_razaosocial", EdgeText)
                                 .Text("prop_nr_car", EdgeText)
                                 .Text("prop_geo_latitude", "-47.9292")
                                 .Text("prop_geo_longitude", "0.000015")
                                 .Time("dt_compra", TDateTime::FromParts(2018, 11, 3, 23, 30)));
  plant.Child("src_ap_escala_currais", escala, plant.Curral(1));
  plant.Child("src_ap_escala_currais", escala, plant.Curral(2));
  plant.Child("src_ap_escala_analises", escala, AllNull());
  plant.Child("src_ap_escala_analises", escala, plant.Analise());
  plant.Child("src_ap_escala_animais", escala, AllNull());
  // The three animals with values have weights of three, one and one decimals: 0.125, 12.5 and
  // 231.4. Their CNPJs come with punctuation, two digits short and as plain digits.
  plant.Child("src_ap_escala_animais", escala,
              plant.Animal(1, 1).Text("cnpj_industria_abate", "12.345.678/0001-95").Text("peso_carcaca", "0.125")
                  .Int("flag_contusao", 1).Text("razao_social_industria_abate", EdgeText));
  plant.Child("src_ap_escala_animais", escala,
              plant.Animal(1, 2).Text("cnpj_industria_abate", "123456780001").Text("peso_carcaca", "12.5").Int("flag_contusao", 2));
  plant.Child("src_ap_escala_animais", escala,
              plant.Animal(1, 3).Text("cnpj_industria_abate", "12345678000195").Text("peso_carcaca", "231.4"));

  plant.Top("src_ap_prod_desossa", AllNull());
  const std::int64_t desossa = plant.Top("src_ap_prod_desossa", plant.Desossa(1));
  plant.Child("src_ap_prod_desossa_entrada", desossa, AllNull());
  plant.Child("src_ap_prod_desossa_entrada", desossa,
              plant.Quarter(1).Text("peso_corte", "0.125").Text("cnpj_industria_abate", "12.345.678/0001-95"));
  plant.Child("src_ap_prod_desossa_entrada", desossa, plant.Quarter(2).Text("peso_corte", "12.5"));
  plant.Child("src_ap_prod_desossa_habilit", desossa, AllNull());
  plant.Child("src_ap_prod_desossa_habilit", desossa, plant.Habilitacao(0));

  plant.Top("src_ap_prod_proces", AllNull());
  const std::int64_t order = plant.Top("src_ap_prod_proces", plant.Order(1));
  plant.Child("src_ap_prod_proces_entrada", order, AllNull());
  plant.Child("src_ap_prod_proces_entrada", order,
              plant.OrderInput(1, 0).Text("peso_liquido", "0.125").Text("peso_bruto", "12.5").Text("tara_total", "1.2"));
  plant.Child("src_ap_prod_proces_saida", order, AllNull());
  plant.Child("src_ap_prod_proces_saida", order, plant.OrderOutput(1, 0).Text("peso_liquido", "12.5").Text("peso_bruto", "0.125"));
  // Stored under the name of the processed table, because ApplyEdgeMarks looks it up in RowStages.
  // These orders have no children; they serve the identifier alone.
  marks.Blank.emplace_back("tb_ap_prod_proces", plant.Top("src_ap_prod_proces", plant.Order(2)));
  marks.Real.emplace_back("tb_ap_prod_proces", plant.Top("src_ap_prod_proces", plant.Order(3)));

  plant.Top("src_ap_prod_caixas", AllNull());
  const std::int64_t record = plant.Top("src_ap_prod_caixas", plant.BoxRecord(1));
  plant.Child("src_ap_prod_caixas_item", record, AllNull());
  plant.Child("src_ap_prod_caixas_item", record, plant.Box(1, 0).Text("peso_liquido", "0.125").Text("peso_bruto", "12.5"));
  marks.Blank.emplace_back("tb_ap_prod_caixas", plant.Top("src_ap_prod_caixas", plant.BoxRecord(2)));
  marks.Real.emplace_back("tb_ap_prod_caixas", plant.Top("src_ap_prod_caixas", plant.BoxRecord(3)));

  plant.Top("src_ap_movi_pedido", AllNull());
  // A total without decimals, and two boxes with different nr_op values under one shipment.
  const std::int64_t big = plant.Top("src_ap_movi_pedido", plant.Shipment(1, 2).Text("qtde_total_pedido", "1500"));
  plant.Child("src_ap_movi_pedido_caixas", big, AllNull());
  plant.Child("src_ap_movi_pedido_caixas", big, plant.ShippedBox(0).Text("nr_op", "OP-A"));
  plant.Child("src_ap_movi_pedido_caixas", big, plant.ShippedBox(1).Text("nr_op", "OP-B"));
  // A shipment without boxes, whose total has six decimals.
  plant.Top("src_ap_movi_pedido", plant.Shipment(2, 0).Text("qtde_total_pedido", "0.000015"));
  marks.Blank.emplace_back("tb_ap_movi_pedido", plant.Top("src_ap_movi_pedido", plant.Shipment(3, 0)));
  marks.Real.emplace_back("tb_ap_movi_pedido", plant.Top("src_ap_movi_pedido", plant.Shipment(4, 0)));
}

void EdgeDaylightGapDay(TPlant& plant) {
  // In the parts of Brazil with daylight saving, clocks went from 00:00 to 01:00 on 4 November
  // 2018, so 00:30 did not exist there. The rows below put this time into escala, animal, order,
  // item and box columns.
  const TDateTime gap = TDateTime::FromParts(2018, 11, 4, 0, 30);
  const std::int64_t escala = plant.Top("src_apuracao_escala", plant.Escala(1, 1).Time("dt_compra", gap));
  plant.Child("src_ap_escala_animais", escala, plant.Animal(1, 0).Time("hr_ultima_pesagem", gap));
  const std::int64_t order = plant.Top("src_ap_prod_proces", plant.Order(1).Time("dt_hora_transmissao", gap));
  plant.Child("src_ap_prod_proces_entrada", order, plant.OrderInput(1, 0).Time("dt_hora_pesagem", gap));
  plant.Child("src_ap_prod_proces_saida", order, plant.OrderOutput(1, 0).Time("dt_hora_pesagem", gap));
  const std::int64_t record = plant.Top("src_ap_prod_caixas", plant.BoxRecord(1).Time("dt_hora_inicio_processo", gap));
  plant.Child("src_ap_prod_caixas_item", record, plant.Box(1, 0).Time("dt_hora_pesagem", gap));
}

void EdgeOperationTypeDay(TPlant& plant) {
  for (int o = 1; o <= 3; ++o) {
    TRecord order = plant.Order(o);
    // Gives the middle order a type that is not a number, with an ordinary order on either side,
    // so its effect on its neighbours can be seen.
    if (o == 2) order.Text("tipo_op_processado", "ABC");
    const std::int64_t id = plant.Top("src_ap_prod_proces", order);
    plant.Child("src_ap_prod_proces_entrada", id, plant.OrderInput(o, 0));
    plant.Child("src_ap_prod_proces_saida", id, plant.OrderOutput(o, 0));
  }
}

// Picks the content by day of the month, 3 to 6. A new date in EdgeDates needs its own branch
// here, else it is planned as pending without source rows.
std::vector<TPackagePlan> SeedEdge(TPlant& plant, TEdgeMarks& marks) {
  plant.Company(EdgeCompanyInfo);
  std::vector<TPackagePlan> plans;
  for (const TEdgeDay& edge : EdgeDates) {
    const TDateTime day = TDateTime::FromParts(edge.Year, edge.Month, edge.Day);
    plant.Day(day);
    if (edge.Day == 3) EdgeKindsDay(plant, marks);
    if (edge.Day == 4) EdgeDaylightGapDay(plant);
    if (edge.Day == 5) EdgeOperationTypeDay(plant);
    // One of each record, with two animals, quarters, items, boxes and shipped boxes. This is the
    // one edge day that is marked as sent.
    if (edge.Day == 6) plant.OrdinaryDay({1, 2, 1, 2, 1, 2, 1, 2, 1, 2});
    plans.push_back({EdgeCompany, day, edge.Day == 6 ? TPackageState::Sent : TPackageState::Pending});
  }
  return plans;
}

void ApplyEdgeMarks(TDbConnection& db, const TEdgeMarks& marks) {
  const auto mark = [&](const std::pair<std::string, std::int64_t>& row, const std::string& value) {
    // The search result is used without a test for "not found", so each table name in marks must
    // be one of RowStages.
    const TRowStage& stage = *std::find_if(std::begin(RowStages), std::end(RowStages),
                                           [&](const TRowStage& s) { return row.first == s.Table; });
    // id_origem is matched with the id of the source row, which is how the processed row is found
    // without knowing its own key.
    db.Execute(std::string("UPDATE talvor_pec.") + stage.Table + " SET " + stage.IdColumn + " = :value WHERE id_origem = :origem",
               {{"value", value}, {"origem", row.second}});
  };
  // An identifier of blanks is neither null nor empty, so code that tests for a missing one meets
  // a third case. For the other seeds both lists are empty and nothing happens.
  for (const auto& row : marks.Blank) mark(row, "   ");
  for (const auto& row : marks.Real) mark(row, std::string("EDGE-") + row.first);
}

// Must run after ApplyPlan, because it reads the ids of the packages made there.
std::vector<std::string> EdgeNotes(TDbConnection& db) {
  std::vector<std::string> notes;
  for (const TEdgeDay& edge : EdgeDates) {
    const TDateTime day = TDateTime::FromParts(edge.Year, edge.Month, edge.Day);
    TQuery query("SELECT id_tb_apuracao FROM talvor_pec.tb_apuracao" + std::string(PackageWhere),
                 {{"id_tb_apuracao", TFieldType::Integer}});
    query.SetParam("empresa", static_cast<std::int64_t>(EdgeCompany)).SetParam("dia", day);
    const TDataSet rows = query.Open(db);
    // A day without a package gives "?" and does not fail. std::get expects an integer, which is
    // what the query declares for the column.
    const std::string id = rows.RowCount() ? std::to_string(std::get<std::int64_t>(rows.Rows().front()[0])) : "?";
    notes.push_back(MsgEdgePackage(id, EdgeCompany, day.ToDateText(), edge.Holds));
  }
  return notes;
}

// A login given by the operator is returned as it is. Otherwise the generated password travels in
// the result, from where RunSeed prints it.
TErpLogin LoginFor(const TSeedOptions& options) {
  if (options.Login) return *options.Login;
  TErpLogin login;
  login.Email = "demo@korvane.local";
  login.Password = RandomLoginPassword();
  return login;
}

// The login sees every company of the seed; the demo adds two more e-mails on the same
// database user, one without a default company.
std::vector<TErpLogin> LoginsFor(const TSeedOptions& options, TErpLogin login) {
  std::vector<long long> companies;
  if (options.Kind == TSeedKind::Edge) companies = {EdgeCompany};
  else companies = {DemoCompanies[0].Code, DemoCompanies[1].Code};
  login.Companies = companies;
  // The first company of the seed, unless the login brings a default of its own.
  if (!login.EmpresaDefault) login.EmpresaDefault = companies.front();
  // Filled in before the copies below are made, so all three e-mails share one database user.
  if (login.DbUser.empty()) login.DbUser = DefaultDbUser(login.Email);
  std::vector<TErpLogin> logins{login};
  if (options.Kind == TSeedKind::Demo) {
    // The extra e-mails keep the domain and put a word before the name: demo becomes gerente.demo
    // and auditoria.demo.
    const std::string domain = login.Email.substr(login.Email.find('@') + 1);
    TErpLogin second = login;
    second.Email = "gerente." + login.Email.substr(0, login.Email.find('@')) + "@" + domain;
    second.EmpresaDefault = DemoCompanies[1].Code;
    TErpLogin third = login;
    third.Email = "auditoria." + login.Email.substr(0, login.Email.find('@')) + "@" + domain;
    third.EmpresaDefault.reset();
    logins.push_back(second);
    logins.push_back(third);
  }
  return logins;
}

}  // namespace

// Serves the seeds as well as the process command. The time of day is dropped, so any moment of a
// day names the same package. No transaction is opened or ended here.
void ProcessPackage(TDbConnection& connection, long long company, const TDateTime& day) {
  connection.CallProcedure(ApuracaoProcedure,
                           {{"p_codigo_empresa", static_cast<double>(company)}, {"p_data", day.DateOnly()}});
}

TSeedResult SeedErp(const TErpTarget& target, const TSeedOptions& options) {
  auto db = OpenErp(target, TErpOpen::Existing);
  // Read before the transaction starts, so an ERP without settings is refused before a row is
  // written.
  const TErpSecrets secrets = LoadSecrets(*db, target);
  TSeedResult result;
  result.Login = LoginFor(options);
  try {
    // Source rows, companies, packages and marks go into one transaction, so a database error
    // before the commit does not leave half a seed.
    db->Begin();
    TSeedRandom random(options.Seed);
    TSourceWriter writer(*db);
    TPlant plant(writer, random);
    TEdgeMarks marks;
    std::vector<TPackagePlan> plans;
    if (options.Kind == TSeedKind::Demo) plans = SeedDemo(plant, random, options);
    if (options.Kind == TSeedKind::Scale) plans = SeedScale(plant, options);
    if (options.Kind == TSeedKind::Edge) plans = SeedEdge(plant, marks);
    // Has to come before ApplyPlan, so that the procedure finds the source rows in the database.
    writer.Flush();
    for (const TCompany& company : DemoCompanies) {
      if (options.Kind != TSeedKind::Edge) WriteCompany(*db, company);
    }
    if (options.Kind == TSeedKind::Edge) WriteCompany(*db, EdgeCompanyInfo);
    // The login's e-mail is recorded as the user who sent the packages.
    ApplyPlan(*db, plans, result.Login.Email);
    // Follows ApplyPlan because it updates processed rows.
    ApplyEdgeMarks(*db, marks);
    if (options.Kind == TSeedKind::Edge) result.Notes = EdgeNotes(*db);
    db->Commit();
    // Roles live outside the transaction on PostgreSQL (see InitErp).
    for (const TErpLogin& login : LoginsFor(options, result.Login)) {
      // Runs after the commit: if a login fails, the seeded data stays and so do the logins made
      // before it.
      CreateLogin(*db, secrets, login);
      // Keeps the order of LoginsFor, so the main login comes first; RunSeed skips that one when
      // it lists the others.
      result.Emails.push_back(login.Email);
    }
  } catch (const EDbError& error) {
    // Done before the error is passed on in the program's own type, with the target and the
    // database's text in the message.
    db->ResetTransaction();
    throw EErpError(MsgCannotSeed(target.Display(), error.what()));
  }
  return result;
}

}  // namespace korvane::erp
