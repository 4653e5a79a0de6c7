// The "caixas" payload: one object per boxing record of the package's production that the
// service has not accepted yet, with its boxes and, per box, its product block.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// A blank-only identifier counts as integrated, as on Oracle (see Processados.cpp).
constexpr TSqlVariant KCaixasVariants[] = {
    {"TRIM(C.ID_INTEGRACAO_CAIXAS) = ''", "C.ID_INTEGRACAO_CAIXAS = ''"},
};

// tCaixas; rows in key order (see EscalaAbate.cpp).
constexpr TStageQuery KCaixas{
    .Name = "tCaixas",
    .Sql = "SELECT C.ID_TB_AP_PROD_CAIXAS, C.ID_TB_AP_PROD, C.CNPJ_INDUSTRIA, C.RAZAO_SOCIAL_INDUSTRIA, "
           "C.TIPO_UNIDADE_PROCESSADORA, C.NR_UNIDADE_PROCESSADORA, C.NR_ORDEM_PRODUCAO, C.TIPO_ORDEM_PRODUCAO, "
           "C.TIPO_OP_PROCESSADO_DESC, C.DT_PRODUCAO, C.TIPO, C.NR_PEDIDO_PROCESSADO, C.DT_HORA_INICIO_PROCESSO, "
           "C.DT_PRODUCAO "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_AP_PROD P, TALVOR_PEC.TB_AP_PROD_CAIXAS C "
           "WHERE A.ID_TB_APURACAO = P.ID_TB_APURACAO "
           "AND NVL(A.INTEGRACAO_CAIXAS, 0) = 0 "
           "AND P.ID_TB_AP_PROD = C.ID_TB_AP_PROD "
           "AND (C.ID_INTEGRACAO_CAIXAS IS NULL OR TRIM(C.ID_INTEGRACAO_CAIXAS) = '') "
           "AND P.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY C.ID_TB_AP_PROD_CAIXAS",
    .Variants = KCaixasVariants,
    .LinkColumn = "ID_TB_AP_PROD_CAIXAS"};

// The child query reads the whole package at once. Per record it was
//   tCaixasItem: SELECT I.ID_TB_AP_PROD_CAIXAS_ITEM, I.ID_TB_AP_PROD_CAIXAS, … (columns below)
//                FROM TALVOR_PEC.TB_AP_PROD_CAIXAS_ITEM I
//                WHERE I.ID_TB_AP_PROD_CAIXAS = :idtbapprodcaixas
// with the record's key bound; the boxes of one record come in their own key order.
constexpr TStageQuery KCaixasChildren[] = {
    {.Name = "tCaixasItem",
     .Sql = "SELECT I.ID_TB_AP_PROD_CAIXAS_ITEM, I.ID_TB_AP_PROD_CAIXAS, I.NR_OP, I.CODIGO_BARRAS, I.CODIGO_PALETE, "
            "I.PESO_LIQUIDO, I.PESO_BRUTO, I.SKU_CODIGO_ESTOQUE, I.SKU_DESCRICAO_ESTOQUE, I.SKU_CODIGO_VENDA, "
            "I.SKU_DESCRICAO_VENDA, I.SKU_QTDE_PECAS, I.SKU_TIPO_PRODUTO, I.DT_EMBALAGEM, I.DT_VALIDADE, "
            "I.DT_HORA_PESAGEM, I.TIPO_ARMAZENAMENTO, I.TIPO_EMBALAGEM, I.TARA_TOTAL, I.TARA_PRIMARIA, "
            "I.TARA_SECUNDARIA, I.CODIGO_EMBALAGEM_JUMBO, I.SKU_GTIN, I.NR_LOTE_PRODUCAO "
            "FROM TALVOR_PEC.TB_AP_PROD P, TALVOR_PEC.TB_AP_PROD_CAIXAS C, TALVOR_PEC.TB_AP_PROD_CAIXAS_ITEM I "
            "WHERE P.ID_TB_AP_PROD = C.ID_TB_AP_PROD "
            "AND C.ID_TB_AP_PROD_CAIXAS = I.ID_TB_AP_PROD_CAIXAS "
            "AND P.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY I.ID_TB_AP_PROD_CAIXAS, I.ID_TB_AP_PROD_CAIXAS_ITEM",
     .LinkColumn = "ID_TB_AP_PROD_CAIXAS"},
};
// Position of tCaixasItem in KCaixasChildren. The layout refers to a child query by index, not by
// name, so this has to follow any reordering of that array; with one query, an index of 1 would be
// rejected when the layout is compiled.
constexpr int KItens = 0;

// The product columns sit in the box's own row, so the skus list holds exactly one object per box
// and needs no further query. SKU_QTDE_PECAS is read here and again as quantidade_itens in KCaixa:
// a box of 12 pieces reports 12 at both levels.
constexpr TLayoutEntry KSku[] = {
    Value("gtin", "SKU_GTIN", Text),
    Value("sku_codigo_estoque", "SKU_CODIGO_ESTOQUE", Text),
    Value("sku_descricao_estoque", "SKU_DESCRICAO_ESTOQUE", Text),
    Value("sku_codigo_venda", "SKU_CODIGO_VENDA", Text),
    Value("sku_descricao_venda", "SKU_DESCRICAO_VENDA", Text),
    Value("qtde_pecas", "SKU_QTDE_PECAS", Integer),
    Value("tipo_produto", "SKU_TIPO_PRODUTO", Text),
};

// Columns come from the tCaixasItem row, except nr_ordem_producao, which is taken from the boxing
// record above it because the item query does not select it. That entry is valid only inside a
// child list; at record level the compile step would throw. It differs from nr_op, which is the
// box's own column.
constexpr TLayoutEntry KCaixa[] = {
    Value("codigo_barras", "CODIGO_BARRAS", Text),
    Value("codigo_embalagem_jumbo", "CODIGO_EMBALAGEM_JUMBO", Text),
    Value("codigo_palete", "CODIGO_PALETE", Text),
    Value("peso_liquido", "PESO_LIQUIDO", Weight),
    Value("peso_bruto", "PESO_BRUTO", Weight),
    Value("nr_lote_producao", "NR_LOTE_PRODUCAO", Text),
    ParentValue("nr_ordem_producao", "NR_ORDEM_PRODUCAO", Text),
    Value("quantidade_itens", "SKU_QTDE_PECAS", Integer),
    RowObject("skus", KSku),
    Value("dt_embalagem", "DT_EMBALAGEM", Date),
    Value("dt_validade", "DT_VALIDADE", Date),
    Value("dt_hora_pesagem", "DT_HORA_PESAGEM", UtcTimestamp),
    Value("tipo_armazenamento", "TIPO_ARMAZENAMENTO", Integer),
    Value("tipo_embalagem", "TIPO_EMBALAGEM", Integer),
    Value("tara_total", "TARA_TOTAL", Weight),
    Value("tara_primaria", "TARA_PRIMARIA", Weight),
    Value("tara_secundaria", "TARA_SECUNDARIA", Weight),
    Value("nr_op", "NR_OP", Text),
};

// NR_ORDEM_PRODUCAO is not written at this level but has to stay in the KCaixas SELECT, since each
// box reads it from here. A record without boxes is still sent, with an empty caixas list, because
// the master query does not join the item table.
constexpr TLayoutEntry KRegistro[] = {
    IdBlock("ID_TB_AP_PROD_CAIXAS"),
    Value("cnpj_industria", "CNPJ_INDUSTRIA", Text),
    Value("razao_social_industria", "RAZAO_SOCIAL_INDUSTRIA", Text),
    Value("tipo_unidade_processadora", "TIPO_UNIDADE_PROCESSADORA", Text),
    Value("nr_unidade_processadora", "NR_UNIDADE_PROCESSADORA", Text),
    Value("nr_pedido_processado", "NR_PEDIDO_PROCESSADO", Integer),
    Value("tipo_ordem_producao", "TIPO_ORDEM_PRODUCAO", Integer),
    Value("tipo_op_processado_desc", "TIPO_OP_PROCESSADO_DESC", Text),
    Value("dt_producao", "DT_PRODUCAO", Date),
    Value("tipo", "TIPO", Text),
    Value("dt_hora_inicio_processo", "DT_HORA_INICIO_PROCESSO", UtcTimestamp),
    ChildObjects("caixas", KItens, KCaixa),
};

}  // namespace

// The master leaves out records that already carry an identifier, while tCaixasItem returns the
// boxes of all the package's records. The surplus is dropped during pairing: with master keys 10
// and 30 and box rows keyed 10, 10, 20, 30, record 10 gets two boxes, the row for 20 is passed
// over and record 30 gets one. This depends on both statements sorting by ID_TB_AP_PROD_CAIXAS
// first, so keep the two ORDER BY clauses in step.
const TStageDefinition CaixasStage{
    .Method = "Caixas", .Master = KCaixas, .Children = KCaixasChildren, .Layout = KRegistro};

}  // namespace korvane
