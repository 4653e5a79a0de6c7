// The "movimentacoes" payload: one object per shipped sales order of the package that the
// service has not accepted yet, with its invoice and the boxes shipped under it.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// A blank-only identifier counts as integrated, as on Oracle (see Processados.cpp).
constexpr TSqlVariant KMoviPedidoVariants[] = {
    {"TRIM(M.ID_INTEGRACAO_MOVIMENTACAO) = ''", "M.ID_INTEGRACAO_MOVIMENTACAO = ''"},
};

// tMoviPedido; rows in key order (see EscalaAbate.cpp).
constexpr TStageQuery KMoviPedido{
    .Name = "tMoviPedido",
    .Sql = "SELECT M.ID_TB_AP_MOVI_PEDIDO, M.ID_TB_APURACAO, M.CNPJ_LOCAL_ESTOQUE, M.RAZAO_SOCIAL_LOCAL_ESTOQUE, "
           "M.NR_PEDIDO, M.NR_ORDEM_COMPRA, M.UN_MEDIDA, M.QTDE_TOTAL_PEDIDO, M.CNPJ_DESTINO_ESTOQUE, "
           "M.RAZAO_SOCIAL_DESTINO_ESTOQUE, M.DT_VENDA, M.DT_EXPEDICAO, M.DT_DESPACHO, M.DT_CARREGAMENTO, "
           "M.NF_NUMERO, M.NF_CARGA, M.NF_NATUREZA, M.NF_ORIGEM_NOME_RAZAOSOCIAL, M.NF_ORIGEM_CPF_CNPJ, "
           "M.NF_ORIGEM_CIDADE, M.NF_ORIGEM_ESTADO, M.NF_ORIGEMO_PAIS, M.NF_DESTINO_NOME_RAZAOSOCIAL, "
           "M.NF_DESTINO_CPF_CNPJ, M.NF_DESTINO_CIDADE, M.NF_DESTINO_ESTADO, M.NF_DESTINO_PAIS, M.NF_DT_COMPRA, "
           "M.NF_DT_EMISSAO, M.NF_CHAVE, M.NF_XML, M.NR_CONTAINER, M.CONTRA_MARCA, M.CNPJ_DISTRIBUIDOR, "
           "M.RAZAO_SOCIAL_DISTRIBUIDOR, M.NR_PEDIDO_MATRIZ "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_AP_MOVI_PEDIDO M "
           "WHERE A.ID_TB_APURACAO = M.ID_TB_APURACAO "
           "AND NVL(A.INTEGRACAO_MOVIMENTACAO, 0) = 0 "
           "AND (M.ID_INTEGRACAO_MOVIMENTACAO IS NULL OR TRIM(M.ID_INTEGRACAO_MOVIMENTACAO) = '') "
           "AND M.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY M.ID_TB_AP_MOVI_PEDIDO",
    .Variants = KMoviPedidoVariants,
    .LinkColumn = "ID_TB_AP_MOVI_PEDIDO"};

// The child query reads the whole package at once. Per order it was
//   tMoviPedidoCaixas: SELECT C.ID_TB_AP_MOVI_PEDIDO_CAIXAS, C.ID_TB_AP_MOVI_PEDIDO, … (columns below)
//                      FROM TALVOR_PEC.TB_AP_MOVI_PEDIDO_CAIXAS C
//                      WHERE C.ID_TB_AP_MOVI_PEDIDO = :idtbapmovipedido
// with the order's key bound; the boxes of one order come in their own key order, so an
// order's first box (nr_op_desossa) is the one with the lowest key.
constexpr TStageQuery KMoviPedidoChildren[] = {
    {.Name = "tMoviPedidoCaixas",
     .Sql = "SELECT C.ID_TB_AP_MOVI_PEDIDO_CAIXAS, C.ID_TB_AP_MOVI_PEDIDO, C.CODIGO_BARRAS, C.SKU_CODIGO_ESTOQUE, "
            "C.SKU_DESCRICAO_ESTOQUE, C.SKU_CODIGO_VENDA, C.SKU_DESCRICAO_VENDA, C.SKU_QTDE_PECAS, "
            "C.SKU_TIPO_PRODUTO, C.NR_OP, C.NR_PEDIDO_PROCESSADOS, C.CODIGO_PALETE_JUMBO, C.DT_ABATE, "
            "C.TIPO_UNIDADE_ABATE, C.NR_UNIDADE_ABATE, C.NR_LOTE_ABATE, C.CODIGO_PALETE, C.SKU_GTIN "
            "FROM TALVOR_PEC.TB_AP_MOVI_PEDIDO M, TALVOR_PEC.TB_AP_MOVI_PEDIDO_CAIXAS C "
            "WHERE M.ID_TB_AP_MOVI_PEDIDO = C.ID_TB_AP_MOVI_PEDIDO "
            "AND M.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY C.ID_TB_AP_MOVI_PEDIDO, C.ID_TB_AP_MOVI_PEDIDO_CAIXAS",
     .LinkColumn = "ID_TB_AP_MOVI_PEDIDO"},
};
// Position of tMoviPedidoCaixas in KMoviPedidoChildren. Two entries of KPedido use it,
// nr_op_desossa and caixas_pedido; both look at the same buffered rows of the order, so the query
// runs once and reading the first box does not take it out of the list.
constexpr int KCaixasPedido = 0;

// The invoice is stored in NF_ columns of the order row, so it is nested without a query of its
// own and the object is written even when all those columns are NULL. NF_ORIGEMO_PAIS is spelled
// the same here and in the SELECT list; the two have to stay identical.
constexpr TLayoutEntry KNotaFiscal[] = {
    Value("numero", "NF_NUMERO", Text),
    Value("carga", "NF_CARGA", Integer),
    Value("natureza", "NF_NATUREZA", Text),
    Value("origem_nome_razaosocial", "NF_ORIGEM_NOME_RAZAOSOCIAL", Text),
    Value("origem_cpf_cnpj", "NF_ORIGEM_CPF_CNPJ", Text),
    Value("origem_cidade", "NF_ORIGEM_CIDADE", Text),
    Value("origem_estado", "NF_ORIGEM_ESTADO", Text),
    Value("origem_pais", "NF_ORIGEMO_PAIS", Text),
    Value("destino_nome_razaosocial", "NF_DESTINO_NOME_RAZAOSOCIAL", Text),
    Value("destino_cpf_cnpj", "NF_DESTINO_CPF_CNPJ", Text),
    Value("destino_cidade", "NF_DESTINO_CIDADE", Text),
    Value("destino_estado", "NF_DESTINO_ESTADO", Text),
    Value("destino_pais", "NF_DESTINO_PAIS", Text),
    Value("dt_compra", "NF_DT_COMPRA", Date),
    Value("dt_emissao", "NF_DT_EMISSAO", Date),
    Value("chave", "NF_CHAVE", Text),
    Value("xml", "NF_XML", Text),
};

// The members match those of the KSku in Caixas.cpp, but each file has its own copy in an unnamed
// namespace, so a change to the product block in one payload does not reach the other.
constexpr TLayoutEntry KSku[] = {
    Value("gtin", "SKU_GTIN", Text),
    Value("sku_codigo_estoque", "SKU_CODIGO_ESTOQUE", Text),
    Value("sku_descricao_estoque", "SKU_DESCRICAO_ESTOQUE", Text),
    Value("sku_codigo_venda", "SKU_CODIGO_VENDA", Text),
    Value("sku_descricao_venda", "SKU_DESCRICAO_VENDA", Text),
    Value("qtde_pecas", "SKU_QTDE_PECAS", Integer),
    Value("tipo_produto", "SKU_TIPO_PRODUTO", Text),
};

// Filled from the box row alone. NR_OP is also the column behind the order's nr_op_desossa; both
// entries read it as Text, so they share one field without a change of type. nr_pedido_processados
// is the box's value, not a copy of the order's nr_pedido.
constexpr TLayoutEntry KCaixaPedido[] = {
    Value("codigo_barras", "CODIGO_BARRAS", Text),
    Value("codigo_palete", "CODIGO_PALETE", Text),
    RowObject("skus", KSku),
    Value("nr_op", "NR_OP", Text),
    Value("nr_pedido_processados", "NR_PEDIDO_PROCESSADOS", Text),
    Value("codigo_palete_jumbo", "CODIGO_PALETE_JUMBO", Text),
    Value("dt_abate", "DT_ABATE", Date),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("nr_lote_abate", "NR_LOTE_ABATE", Text),
};

// nr_op_desossa stands for the whole order but comes from one box. If box 501 has NR_OP A7 and box
// 502 has B2, the order reports A7, and B2 appears only inside caixas_pedido. An order without
// boxes keeps the member, written from an empty value, and gets an empty caixas_pedido list. The
// entry order here is the member order of the object.
constexpr TLayoutEntry KPedido[] = {
    IdBlock("ID_TB_AP_MOVI_PEDIDO"),
    Value("cnpj_local_estoque", "CNPJ_LOCAL_ESTOQUE", Text),
    Value("razao_social_local_estoque", "RAZAO_SOCIAL_LOCAL_ESTOQUE", Text),
    Value("nr_pedido", "NR_PEDIDO", Text),
    Value("nr_pedido_matriz", "NR_PEDIDO_MATRIZ", Text),
    Value("nr_ordem_compra", "NR_ORDEM_COMPRA", Text),
    Value("un_medida", "UN_MEDIDA", Text),
    Value("qtde_total_pedido", "QTDE_TOTAL_PEDIDO", Decimal),
    FirstChildValue("nr_op_desossa", KCaixasPedido, "NR_OP", Text),
    Object("nota_fiscal", KNotaFiscal),
    ChildObjects("caixas_pedido", KCaixasPedido, KCaixaPedido),
    Value("cnpj_destino_estoque", "CNPJ_DESTINO_ESTOQUE", Text),
    Value("razao_social_destino_estoque", "RAZAO_SOCIAL_DESTINO_ESTOQUE", Text),
    Value("cnpj_distribuidor", "CNPJ_DISTRIBUIDOR", Text),
    Value("razao_social_distribuidor", "RAZAO_SOCIAL_DISTRIBUIDOR", Text),
    Value("dt_venda", "DT_VENDA", Date),
    Value("dt_expedicao", "DT_EXPEDICAO", Date),
    Value("dt_despacho", "DT_DESPACHO", Date),
    Value("dt_carregamento", "DT_CARREGAMENTO", Date),
    Value("nr_container", "NR_CONTAINER", Text),
    Value("contra_marca", "CONTRA_MARCA", Text),
};

}  // namespace

// Pairing needs the boxes sorted by ID_TB_AP_MOVI_PEDIDO before their own key. Sorted by box key
// alone, orders could interleave, and a row going back from order 8 to order 7 would stop the
// payload with an exception. The identifier condition in the master is also tied to
// KMoviPedidoVariants by its exact text: editing one without the other makes the statement fail to
// build on engines that use the variants.
const TStageDefinition MovimentacoesStage{
    .Method = "Movimentacoes", .Master = KMoviPedido, .Children = KMoviPedidoChildren, .Layout = KPedido};

}  // namespace korvane
