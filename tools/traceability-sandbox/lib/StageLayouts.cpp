/*
 * Holds the key-by-key description of the JSON bodies for six stage resources as compile-time
 * tables, and looks a stage up by its resource name. Small helpers turn a key and its kind into a
 * field entry, arrays of entries describe objects, and an object or list entry points at the array
 * describing what is nested in it. Stages ties each resource name to its posting form and
 * top-level array. Nested entries are spans, views that own nothing, so an array has to be
 * declared above the one that refers to it and keep static storage. Everything is constant, so
 * lookups share no mutable state and need no setup call.
 */
#include "tools/traceability-sandbox/lib/StageLayouts.h"

#include <array>

namespace korvane::sandbox {
namespace {

using enum TValueKind;
using TLayout = std::span<const TFieldLayout>;

// For plain values: only the key and kind are set, and the remaining members of the entry keep
// their defaults. Because these helpers all return TFieldLayout, std::array can deduce both
// element type and size, so adding a key to a table needs no count changed.
constexpr TFieldLayout Key(std::string_view key, TValueKind kind) { return {key, kind}; }
// Text only fills the element-kind position so that nested can follow it in the positional
// initialiser; the entry's kind is Object, not List. Reordering the members of TFieldLayout would
// break these initialisers.
constexpr TFieldLayout ObjectKey(std::string_view key, TLayout nested) {
  return {key, Object, Text, nested};
}
// For lists of plain values, hence the empty nested span. An exactCount of 2 describes a list of
// two elements, as for prop_geo_lat_long. The default is -1, a length no list can have, because 0
// already has a meaning: EmptyListKey uses it.
constexpr TFieldLayout ListKey(std::string_view key, TValueKind element, int exactCount = -1) {
  return {key, List, element, {}, exactCount};
}
// For lists whose elements are objects, each described by nested. The count applies to the list,
// not to the keys of an element: skus with 1 is a list holding one object of seven keys.
constexpr TFieldLayout ObjectListKey(std::string_view key, TLayout nested, int exactCount = -1) {
  return {key, List, Object, nested, exactCount};
}
// Lists the payload always writes empty.
constexpr TFieldLayout EmptyListKey(std::string_view key) { return {key, List, Text, {}, 0}; }

// The identification block that opens every stage object.
constexpr std::array CampoLivre{Key("id_pk", Integer)};

// Shared by two stages with different lengths: animais fixes habilitacoes_etiqueta at one element,
// while desossas leaves habilitacoes without a fixed count. A key added here changes both.
constexpr std::array Habilitacao{Key("codigo_cliente", Text), Key("descricao", Text)};

// Used by the boxes of caixas and by those of movimentacoes, in both places as a list of exactly
// one, so an edit here alters two stages.
constexpr std::array Sku{
    Key("gtin", Text),          Key("sku_codigo_estoque", Text), Key("sku_descricao_estoque", Text),
    Key("sku_codigo_venda", Text), Key("sku_descricao_venda", Text), Key("qtde_pecas", Integer),
    Key("tipo_produto", Text)};

// escalas
constexpr std::array Analise{Key("analise_status", Text), Key("analise_cnpj_empresa_ambiental", Text),
                              Key("analise_id", Text), Key("analise_hash_blockchain", Text)};

// The same kind of name does not imply the same kind of value across stages: dt_compra is a
// UtcTimestamp here but a Date in NotaFiscal. Check each table on its own before copying an entry.
constexpr std::array Escala{
    ObjectKey("campo_livre", CampoLivre),
    Key("dt_abate", Date),
    Key("cnpj_industria_abate", Text),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("nr_lote_abate", Text),
    Key("nr_op_abate", Text),
    Key("nr_seq_abate", Integer),
    ListKey("currais", Text),
    Key("sexo", Text),
    Key("nr_ordem_compra", Text),
    Key("qtde_animais", Integer),
    Key("dt_compra", UtcTimestamp),
    ObjectListKey("analises", Analise),
    Key("prod_nome_razaosocial", Text),
    Key("prod_cpf_cnpj", Text),
    Key("prod_nr_ie", Text),
    Key("prod_email", Text),
    Key("prod_tipo", Integer),
    Key("prod_endereco", Text),
    Key("prod_cidade", Text),
    Key("prod_estado", Text),
    Key("prod_cep", Text),
    Key("prop_nome", Text),
    Key("prop_endereco", Text),
    Key("prop_cidade", Text),
    Key("prop_estado", Text),
    Key("prop_cep", Text),
    ListKey("prop_geo_lat_long", Decimal, 2),
    Key("prop_nr_car", CleanText),
};

// animais
constexpr std::array Animal{
    ObjectKey("campo_livre", CampoLivre),
    Key("cnpj_industria_abate", Cnpj14),
    Key("razao_social_industria_abate", Text),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("nr_lote_abate", Text),
    Key("nr_op_abate", Text),
    Key("prod_cpf_cnpj", Text),
    Key("dt_abate", Date),
    Key("flag_contusao", Flag),
    Key("id_destino_abate", Integer),
    ListKey("id_motivo_dif", Integer, 1),
    Key("nr_sisbov", Text),
    Key("nr_sequencial", Integer),
    Key("nr_banda", Integer),
    Key("sexo", Text),
    Key("nr_chip", Text),
    Key("cod_barra", Text),
    Key("peso_carcaca", Weight),
    Key("hr_ultima_pesagem", UtcTimestamp),
    Key("id_acabamento", Integer),
    Key("id_conformacao", Integer),
    ObjectListKey("habilitacoes_etiqueta", Habilitacao, 1),
    Key("id_categoria", Integer),
    Key("id_maturidade", Integer),
    Key("id_raca", Integer),
};

// desossas
constexpr std::array Quarto{
    Key("cnpj_industria_abate", Text),
    Key("razao_social_industria_abate", Text),
    Key("dt_abate", Date),
    Key("nr_lote_abate", Text),
    Key("nr_sequencial", Integer),
    Key("nr_banda", Integer),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("codigo_barra_abate", Text),
    Key("codigo_barra_corte", Text),
    Key("peso_corte", Weight),
    Key("tipo_corte", Integer),
    Key("nr_sisbov", Text),
};

// The slaughter unit and dt_abate stand both here and in every Quarto, so a change to one of those
// keys usually concerns two tables. Quarto has no campo_livre; only the stage object carries it.
constexpr std::array Desossa{
    ObjectKey("campo_livre", CampoLivre),
    Key("cnpj_industria_desossa", Text),
    Key("razao_social_industria_desossa", Text),
    Key("tipo_unidade_desossa", Text),
    Key("nr_unidade_desossa", Text),
    Key("dt_desossa", Date),
    Key("nr_op_desossa", Text),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("nr_op_abate", Text),
    Key("dt_abate", Date),
    ObjectListKey("entradas_quarto_desossa", Quarto),
    ObjectListKey("habilitacoes", Habilitacao),
};

// processados
constexpr std::array EntradaProcessado{
    ObjectKey("campo_livre", CampoLivre),
    Key("nr_op_processados_origem", Integer),
    Key("nr_pedido_processados_origem", Integer),
    Key("codigo_barras", Text),
    Key("gtin", Text),
    Key("sku", Text),
    Key("sku_descricao", Text),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("tipo_unidade_desossa", Text),
    Key("nr_unidade_desossa", Text),
    Key("tipo_unidade_processado", Text),
    Key("nr_unidade_processado", Text),
    Key("dt_abate", Date),
    Key("dt_processado", Date),
    Key("dt_embalagem", Date),
    Key("dt_validade", Date),
    Key("dt_hora_pesagem", UtcTimestamp),
    Key("peso_liquido", Weight),
    Key("peso_bruto", Weight),
    Key("qtde_pecas", Integer),
    Key("tara_total", Weight),
    Key("tara_primaria", Weight),
    Key("tara_secundaria", Weight),
    Key("codigo_rastreabilidade_ind", Text),
    Key("codigo_palete_jumbo", Text),
    Key("sequencia", Text),
    Key("equipamento", Text),
    Key("linha", Text),
    Key("ciclo", Text),
    Key("lote_recebimento_ingredientes", Text),
    EmptyListKey("habilitacoes"),
    EmptyListKey("classificacao_especifica"),
};

// Close to EntradaProcessado but not interchangeable with it: the order keys here are
// nr_op_processado and nr_pedido_processado, without the _origem forms, and the slaughter and
// deboning keys and lote_recebimento_ingredientes are absent. A key common to both has to be
// edited twice.
constexpr std::array SaidaProcessado{
    ObjectKey("campo_livre", CampoLivre),
    Key("nr_op_processado", Integer),
    Key("nr_pedido_processado", Integer),
    Key("codigo_barras", Text),
    Key("gtin", Text),
    Key("sku", Text),
    Key("sku_descricao", Text),
    Key("tipo_unidade_processado", Text),
    Key("nr_unidade_processado", Text),
    Key("dt_hora_pesagem", UtcTimestamp),
    Key("dt_processado", Date),
    Key("dt_embalagem", Date),
    Key("dt_validade", Date),
    Key("peso_liquido", Weight),
    Key("peso_bruto", Weight),
    Key("qtde_pecas", Integer),
    Key("tara_total", Weight),
    Key("tara_primaria", Weight),
    Key("tara_secundaria", Weight),
    Key("codigo_rastreabilidade_ind", Text),
    Key("codigo_palete_jumbo", Text),
    Key("sequencia", Text),
    Key("equipamento", Text),
    Key("ciclo", Text),
    Key("linha", Text),
    EmptyListKey("habilitacoes"),
    EmptyListKey("classificacao_especifica"),
};

// Inputs and outputs are two separate lists, neither with a fixed count. Each element carries its
// own campo_livre besides the one at this level.
constexpr std::array Processado{
    ObjectKey("campo_livre", CampoLivre),
    Key("cnpj_industria_produtora", Text),
    Key("tipo_unidade_processadora", Text),
    Key("nr_unidade_processadora", Text),
    Key("nr_op_processado", Integer),
    Key("nr_pedido_processado", Integer),
    Key("tipo_op_processado", Integer),
    Key("tipo_op_processado_desc", Text),
    Key("dt_producao", Date),
    Key("dt_hora_transmissao", UtcTimestamp),
    ObjectListKey("entrada_processados", EntradaProcessado),
    ObjectListKey("saida_processados", SaidaProcessado),
};

// caixas
constexpr std::array Caixa{
    Key("codigo_barras", Text),
    Key("codigo_embalagem_jumbo", Text),
    Key("codigo_palete", Text),
    Key("peso_liquido", Weight),
    Key("peso_bruto", Weight),
    Key("nr_lote_producao", Text),
    Key("nr_ordem_producao", Text),
    Key("quantidade_itens", Integer),
    ObjectListKey("skus", Sku, 1),
    Key("dt_embalagem", Date),
    Key("dt_validade", Date),
    Key("dt_hora_pesagem", UtcTimestamp),
    Key("tipo_armazenamento", Integer),
    Key("tipo_embalagem", Integer),
    Key("tara_total", Weight),
    Key("tara_primaria", Weight),
    Key("tara_secundaria", Weight),
    Key("nr_op", Text),
};

// The resource and its inner list are both called caixas: this is the outer record, and Caixa
// describes one element of the list. The campo_livre block belongs to the record, not to each box.
constexpr std::array CaixasRegistro{
    ObjectKey("campo_livre", CampoLivre),
    Key("cnpj_industria", Text),
    Key("razao_social_industria", Text),
    Key("tipo_unidade_processadora", Text),
    Key("nr_unidade_processadora", Text),
    Key("nr_pedido_processado", Integer),
    Key("tipo_ordem_producao", Integer),
    Key("tipo_op_processado_desc", Text),
    Key("dt_producao", Date),
    Key("tipo", Text),
    Key("dt_hora_inicio_processo", UtcTimestamp),
    ObjectListKey("caixas", Caixa),
};

// movimentacoes
constexpr std::array NotaFiscal{
    Key("numero", Text),
    Key("carga", Integer),
    Key("natureza", Text),
    Key("origem_nome_razaosocial", Text),
    Key("origem_cpf_cnpj", Text),
    Key("origem_cidade", Text),
    Key("origem_estado", Text),
    Key("origem_pais", Text),
    Key("destino_nome_razaosocial", Text),
    Key("destino_cpf_cnpj", Text),
    Key("destino_cidade", Text),
    Key("destino_estado", Text),
    Key("destino_pais", Text),
    Key("dt_compra", Date),
    Key("dt_emissao", Date),
    Key("chave", Text),
    Key("xml", Text),
};

// Not the Caixa of the caixas stage, though some keys coincide. Here nr_pedido_processados is
// Text, whereas nr_pedido_processado is an Integer in the processados and caixas tables.
constexpr std::array CaixaPedido{
    Key("codigo_barras", Text),
    Key("codigo_palete", Text),
    ObjectListKey("skus", Sku, 1),
    Key("nr_op", Text),
    Key("nr_pedido_processados", Text),
    Key("codigo_palete_jumbo", Text),
    Key("dt_abate", Date),
    Key("tipo_unidade_abate", Text),
    Key("nr_unidade_abate", Text),
    Key("nr_lote_abate", Text),
};

// nota_fiscal is a single nested object, while caixas_pedido is a list without a fixed count,
// whose elements nest one step further into skus.
constexpr std::array Movimentacao{
    ObjectKey("campo_livre", CampoLivre),
    Key("cnpj_local_estoque", Text),
    Key("razao_social_local_estoque", Text),
    Key("nr_pedido", Text),
    Key("nr_pedido_matriz", Text),
    Key("nr_ordem_compra", Text),
    Key("un_medida", Text),
    Key("qtde_total_pedido", Decimal),
    Key("nr_op_desossa", Text),
    ObjectKey("nota_fiscal", NotaFiscal),
    ObjectListKey("caixas_pedido", CaixaPedido),
    Key("cnpj_destino_estoque", Text),
    Key("razao_social_destino_estoque", Text),
    Key("cnpj_distribuidor", Text),
    Key("razao_social_distribuidor", Text),
    Key("dt_venda", Date),
    Key("dt_expedicao", Date),
    Key("dt_despacho", Date),
    Key("dt_carregamento", Date),
    Key("nr_container", Text),
    Key("contra_marca", Text),
};

// Has to come after all the field tables, since each row takes a span over one of them. The
// posting form belongs to the stage, not to its fields: the first three rows are WholeArray, the
// last three OneObject. A new stage needs its row here to be found by FindStageLayout.
constexpr std::array Stages{
    TStageLayout{"escalas", TPosting::WholeArray, Escala},
    TStageLayout{"animais", TPosting::WholeArray, Animal},
    TStageLayout{"desossas", TPosting::WholeArray, Desossa},
    TStageLayout{"processados", TPosting::OneObject, Processado},
    TStageLayout{"caixas", TPosting::OneObject, CaixasRegistro},
    TStageLayout{"movimentacoes", TPosting::OneObject, Movimentacao},
};

}  // namespace

// The view covers static storage, so callers may keep it for the life of the program; its order is
// that of the table.
std::span<const TStageLayout> StageLayouts() { return Stages; }

// Compares the bare resource name exactly, including case: "caixas" finds its row, while "Caixas"
// or "/api/v4/caixas" finds none. The result points into the static table, so the caller must not
// delete it.
const TStageLayout* FindStageLayout(std::string_view resource) {
  for (const auto& stage : Stages) {
    // Iterating by reference matters: with a copy, the address returned would be that of a loop
    // variable that is gone after the return.
    if (stage.Resource == resource) return &stage;
  }
  // Reached for any name without a row, the empty one and "autenticacao" included, so callers have
  // to test the result before using it.
  return nullptr;
}

}  // namespace korvane::sandbox
