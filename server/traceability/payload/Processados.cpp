// The "processados" payload: one object per processing order of the package's production
// that the service has not accepted yet, with the items that went in and came out.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// Oracle stores '' as NULL, so there TRIM of a blank-only identifier is NULL and never
// equals '': such an order counts as integrated. Elsewhere '' is a value, so the test
// becomes "empty", which keeps exactly the rows Oracle keeps.
constexpr TSqlVariant KProcessadosVariants[] = {
    {"TRIM(P.ID_INTEGRACAO_PROCESSO) = ''", "P.ID_INTEGRACAO_PROCESSO = ''"},
    // The column is text: PostgreSQL needs a text default to pick NVL's type, and an empty
    // text is NULL, as Oracle stores it.
    {"NVL(P.TIPO_OP_PROCESSADO, 0)", "NVL(NULLIF(P.TIPO_OP_PROCESSADO, ''), '0')"},
};

// tProcessados; rows in key order (see EscalaAbate.cpp).
constexpr TStageQuery KProcessados{
    .Name = "tProcessados",
    .Sql = "SELECT P.ID_TB_AP_PROD_PROCES, P.ID_TB_AP_PROD, P.CNPJ_INDUSTRIA_PRODUTORA, "
           "P.DESCRICAO_INDUSTRIA_PRODUTORA, P.TIPO_UNIDADE_PROCESSADORA, P.NR_UNIDADE_PROCESSADORA, "
           "P.NR_OP_PROCESSADO, P.NR_PEDIDO_PROCESSADO, NVL(P.TIPO_OP_PROCESSADO, 0) AS TIPO_OP_PROCESSADO, "
           "P.TIPO_OP_PROCESSADO_DESC, P.DT_PRODUCAO, P.DT_HORA_TRANSMISSAO "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_AP_PROD R, TALVOR_PEC.TB_AP_PROD_PROCES P "
           "WHERE A.ID_TB_APURACAO = R.ID_TB_APURACAO "
           "AND NVL(A.INTEGRACAO_PROCESSADOS, 0) = 0 "
           "AND R.ID_TB_AP_PROD = P.ID_TB_AP_PROD "
           "AND (P.ID_INTEGRACAO_PROCESSO IS NULL OR TRIM(P.ID_INTEGRACAO_PROCESSO) = '') "
           "AND R.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY P.ID_TB_AP_PROD_PROCES",
    .Variants = KProcessadosVariants,
    .LinkColumn = "ID_TB_AP_PROD_PROCES"};

// The child queries read the whole package at once. Per order they were
//   tProcessadosEntrada: SELECT ID_TB_AP_PROD_PROCES_ENTRADA, E.ID_TB_AP_PROD_PROCES, … (columns below)
//                        FROM TALVOR_PEC.TB_AP_PROD_PROCES_ENTRADA E
//                        WHERE E.ID_TB_AP_PROD_PROCES = :idtbapprodproces
//   tProcessadosSaida:   SELECT S.ID_TB_AP_PROD_PROCES_SAIDA, S.ID_TB_AP_PROD_PROCES, … (columns below)
//                        FROM TALVOR_PEC.TB_AP_PROD_PROCES_SAIDA S
//                        WHERE S.ID_TB_AP_PROD_PROCES = :idtbapprodproces
// with the order's key bound; the rows of one order come in their own key order.
constexpr TStageQuery KProcessadosChildren[] = {
    {.Name = "tProcessadosEntrada",
     .Sql = "SELECT ID_TB_AP_PROD_PROCES_ENTRADA, E.ID_TB_AP_PROD_PROCES, E.NR_OP_PROCESSADOS_ORIGEM, "
            "E.CODIGO_BARRAS, E.GTIN, E.SKU, E.SKU_DESCRICAO, E.TIPO_UNIDADE_ABATE, E.NR_UNIDADE_ABATE, "
            "E.DT_ABATE, E.NR_PEDIDO_PROCESSADOS_ORIGEM, E.TIPO_UNIDADE_DESOSSA, E.NR_UNIDADE_DESOSSA, "
            "E.TIPO_UNIDADE_PROCESSADO, E.NR_UNIDADE_PROCESSADO, E.DT_PROCESSADO, E.DT_EMBALAGE, E.DT_VALIDADE, "
            "E.DT_HORA_PESAGEM, E.PESO_LIQUIDO, E.PESO_BRUTO, E.QTDE_PECAS, E.TARA_TOTAL, E.TARA_PRIMARIA, "
            "E.TARA_SECUNDARIA, E.CODIGO_RASTREABILIDADE_IND, E.CODIGO_PALETE_JUMBO, E.SEQUENCIA, "
            "E.EQUIPAMENTO, E.LINHA, E.CICLO, E.LOTE_RECEBIMENTO_INGREDIENTES "
            "FROM TALVOR_PEC.TB_AP_PROD R, TALVOR_PEC.TB_AP_PROD_PROCES P, TALVOR_PEC.TB_AP_PROD_PROCES_ENTRADA E "
            "WHERE R.ID_TB_AP_PROD = P.ID_TB_AP_PROD "
            "AND P.ID_TB_AP_PROD_PROCES = E.ID_TB_AP_PROD_PROCES "
            "AND R.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY E.ID_TB_AP_PROD_PROCES, E.ID_TB_AP_PROD_PROCES_ENTRADA",
     .LinkColumn = "ID_TB_AP_PROD_PROCES"},
    {.Name = "tProcessadosSaida",
     .Sql = "SELECT S.ID_TB_AP_PROD_PROCES_SAIDA, S.ID_TB_AP_PROD_PROCES, S.NR_OP_PROCESSADO, S.CODIGO_BARRAS, "
            "S.SKU, S.SKU_DESCRICAO, S.TIPO_UNIDADE_PROCESSADO, S.NR_UNIDADE_PROCESSADO, S.DT_PROCESSADO, "
            "S.PESO_LIQUIDO, S.PESO_BRUTO, S.GTIN, S.NR_PEDIDO_PROCESSADO, S.DT_HORA_PESAGEM, S.DT_EMBALAGEM, "
            "S.DT_VALIDADE, S.QTDE_PECAS, S.TARA_TOTAL, S.TARA_PRIMARIA, S.TARA_SECUNDARIA, "
            "S.CODIGO_RASTREABILIDADE_IND, S.CODIGO_PALETE_JUMBO, S.SEQUENCIA, S.EQUIPAMENTO, S.CICLO, S.LINHA "
            "FROM TALVOR_PEC.TB_AP_PROD R, TALVOR_PEC.TB_AP_PROD_PROCES P, TALVOR_PEC.TB_AP_PROD_PROCES_SAIDA S "
            "WHERE R.ID_TB_AP_PROD = P.ID_TB_AP_PROD "
            "AND P.ID_TB_AP_PROD_PROCES = S.ID_TB_AP_PROD_PROCES "
            "AND R.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY S.ID_TB_AP_PROD_PROCES, S.ID_TB_AP_PROD_PROCES_SAIDA",
     .LinkColumn = "ID_TB_AP_PROD_PROCES"},
};
// Position of tProcessadosEntrada in KProcessadosChildren, which KProcessado hands to ChildObjects
// together with KEntrada. Number, query and layout have to agree: if the array were reordered and
// this stayed 0, KEntrada would name columns such as NR_OP_PROCESSADOS_ORIGEM that the
// tProcessadosSaida query does not select.
constexpr int KEntradas = 0;
// Position of tProcessadosSaida, paired with KSaida in the same way. A further child query is best
// added after this one, so that 0 and 1 keep their meaning. A mix-up of the two is easy to miss,
// because many columns, such as CODIGO_BARRAS and PESO_LIQUIDO, carry the same name in both
// queries.
constexpr int KSaidas = 1;

constexpr TLayoutEntry KEntrada[] = {
    IdBlock("ID_TB_AP_PROD_PROCES_ENTRADA"),
    Value("nr_op_processados_origem", "NR_OP_PROCESSADOS_ORIGEM", Integer),
    Value("nr_pedido_processados_origem", "NR_PEDIDO_PROCESSADOS_ORIGEM", Integer),
    Value("codigo_barras", "CODIGO_BARRAS", Text),
    Value("gtin", "GTIN", Text),
    Value("sku", "SKU", Text),
    Value("sku_descricao", "SKU_DESCRICAO", Text),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("tipo_unidade_desossa", "TIPO_UNIDADE_DESOSSA", Text),
    Value("nr_unidade_desossa", "NR_UNIDADE_DESOSSA", Text),
    Value("tipo_unidade_processado", "TIPO_UNIDADE_PROCESSADO", Text),
    Value("nr_unidade_processado", "NR_UNIDADE_PROCESSADO", Text),
    Value("dt_abate", "DT_ABATE", Date),
    Value("dt_processado", "DT_PROCESSADO", Date),
    Value("dt_embalagem", "DT_EMBALAGE", Date),
    Value("dt_validade", "DT_VALIDADE", Date),
    Value("dt_hora_pesagem", "DT_HORA_PESAGEM", UtcTimestamp),
    Value("peso_liquido", "PESO_LIQUIDO", Weight),
    Value("peso_bruto", "PESO_BRUTO", Weight),
    Value("qtde_pecas", "QTDE_PECAS", Integer),
    Value("tara_total", "TARA_TOTAL", Weight),
    Value("tara_primaria", "TARA_PRIMARIA", Weight),
    Value("tara_secundaria", "TARA_SECUNDARIA", Weight),
    Value("codigo_rastreabilidade_ind", "CODIGO_RASTREABILIDADE_IND", Text),
    Value("codigo_palete_jumbo", "CODIGO_PALETE_JUMBO", Text),
    Value("sequencia", "SEQUENCIA", Text),
    Value("equipamento", "EQUIPAMENTO", Text),
    Value("linha", "LINHA", Text),
    Value("ciclo", "CICLO", Text),
    Value("lote_recebimento_ingredientes", "LOTE_RECEBIMENTO_INGREDIENTES", Text),
    EmptyList("habilitacoes"),
    EmptyList("classificacao_especifica"),
};

// Columns are matched by name, so this order need not follow the SELECT: NR_PEDIDO_PROCESSADO
// comes late in the query but near the top here. A renamed column must change in both places.
// NR_OP_PROCESSADO is the item's own S column, not the order's P column of the same name. The
// weighing time is UtcTimestamp and the other dates are Date, so their days may differ: 22:30 at
// UTC-3 is written as 01:30 of the next day, while dt_processado keeps its stored day. A weighing
// time inside a daylight-saving gap throws EPayloadValueError.
constexpr TLayoutEntry KSaida[] = {
    IdBlock("ID_TB_AP_PROD_PROCES_SAIDA"),
    Value("nr_op_processado", "NR_OP_PROCESSADO", Integer),
    Value("nr_pedido_processado", "NR_PEDIDO_PROCESSADO", Integer),
    Value("codigo_barras", "CODIGO_BARRAS", Text),
    Value("gtin", "GTIN", Text),
    Value("sku", "SKU", Text),
    Value("sku_descricao", "SKU_DESCRICAO", Text),
    Value("tipo_unidade_processado", "TIPO_UNIDADE_PROCESSADO", Text),
    Value("nr_unidade_processado", "NR_UNIDADE_PROCESSADO", Text),
    Value("dt_hora_pesagem", "DT_HORA_PESAGEM", UtcTimestamp),
    Value("dt_processado", "DT_PROCESSADO", Date),
    Value("dt_embalagem", "DT_EMBALAGEM", Date),
    Value("dt_validade", "DT_VALIDADE", Date),
    Value("peso_liquido", "PESO_LIQUIDO", Weight),
    Value("peso_bruto", "PESO_BRUTO", Weight),
    Value("qtde_pecas", "QTDE_PECAS", Integer),
    Value("tara_total", "TARA_TOTAL", Weight),
    Value("tara_primaria", "TARA_PRIMARIA", Weight),
    Value("tara_secundaria", "TARA_SECUNDARIA", Weight),
    Value("codigo_rastreabilidade_ind", "CODIGO_RASTREABILIDADE_IND", Text),
    Value("codigo_palete_jumbo", "CODIGO_PALETE_JUMBO", Text),
    Value("sequencia", "SEQUENCIA", Text),
    Value("equipamento", "EQUIPAMENTO", Text),
    Value("ciclo", "CICLO", Text),
    Value("linha", "LINHA", Text),
    EmptyList("habilitacoes"),
    EmptyList("classificacao_especifica"),
};

// The CNPJ is written as Text here, not as Cnpj14, so stored text goes out as it stands: "1234" is
// not padded to "00000000001234". TIPO_OP_PROCESSADO is the alias of the NVL expression, so the
// alias must survive in the SQL. The default is a number in one SQL variant and the text '0' in
// the other, and the Integer kind turns both into 0. The child lists refer to KEntrada and KSaida,
// which therefore have to be declared above.
constexpr TLayoutEntry KProcessado[] = {
    IdBlock("ID_TB_AP_PROD_PROCES"),
    Value("cnpj_industria_produtora", "CNPJ_INDUSTRIA_PRODUTORA", Text),
    Value("tipo_unidade_processadora", "TIPO_UNIDADE_PROCESSADORA", Text),
    Value("nr_unidade_processadora", "NR_UNIDADE_PROCESSADORA", Text),
    Value("nr_op_processado", "NR_OP_PROCESSADO", Integer),
    Value("nr_pedido_processado", "NR_PEDIDO_PROCESSADO", Integer),
    Value("tipo_op_processado", "TIPO_OP_PROCESSADO", Integer),
    Value("tipo_op_processado_desc", "TIPO_OP_PROCESSADO_DESC", Text),
    Value("dt_producao", "DT_PRODUCAO", Date),
    Value("dt_hora_transmissao", "DT_HORA_TRANSMISSAO", UtcTimestamp),
    ChildObjects("entrada_processados", KEntradas, KEntrada),
    ChildObjects("saida_processados", KSaidas, KSaida),
};

}  // namespace

// All three queries bind the same :idtbapuracao, and child rows find their order through
// ID_TB_AP_PROD_PROCES, the leading sort key on both sides. Only the master filters on integration
// state, so the children may return rows without a master row: with orders 10, 11 and 12, of which
// 11 is already integrated, items of 11 still arrive and belong to no object. Whatever joins them
// has to pass over such rows. A const at namespace scope is local to its file unless declared
// extern earlier, so use from elsewhere depends on a declaration in the included header.
const TStageDefinition ProcessadosStage{
    .Method = "Processados", .Master = KProcessados, .Children = KProcessadosChildren, .Layout = KProcessado};

}  // namespace korvane
