// The "desossas" payload: one object per deboning run of the package's production, with
// the quarters that entered it and the market enablements it was done under.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// tDesossas; rows in key order (see EscalaAbate.cpp).
constexpr TStageQuery KDesossas{
    .Name = "tDesossas",
    .Sql = "SELECT D.ID_TB_AP_PROD_DESOSSA, D.ID_TB_AP_PROD, D.CNPJ_INDUSTRIA_DESOSSA, "
           "D.RAZAO_SOCIAL_INDUSTRIA_DESOSSA, D.TIPO_UNIDADE_DESOSSA, D.NR_UNIDADE_DESOSSA, D.DT_DESOSSA, "
           "D.NR_OP_DESOSSA, D.TIPO_UNIDADE_ABATE, D.NR_UNIDADE_ABATE, D.NR_OP_ABATE, D.DT_ABATE "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_AP_PROD P, TALVOR_PEC.TB_AP_PROD_DESOSSA D "
           "WHERE A.ID_TB_APURACAO = P.ID_TB_APURACAO "
           "AND NVL(A.INTEGRACAO_DESOSSAS, 0) = 0 "
           "AND P.ID_TB_AP_PROD = D.ID_TB_AP_PROD "
           "AND P.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY D.ID_TB_AP_PROD_DESOSSA",
    .LinkColumn = "ID_TB_AP_PROD_DESOSSA"};

// The child queries read the whole package at once. Per run they were
//   tDesossasEntradas: SELECT E.ID_TB_AP_PROD_DESOSSA_ENTRADA, E.ID_TB_AP_PROD_DESOSSA, … (columns below)
//                      FROM TALVOR_PEC.TB_AP_PROD_DESOSSA_ENTRADA E
//                      WHERE E.ID_TB_AP_PROD_DESOSSA = :idtbapproddesossa
//   tDesossasHabilit:  SELECT H.ID_TB_AP_PROD_DESOSSA_HABILIT, H.ID_TB_AP_PROD_DESOSSA,
//                      H.CODIGO_HABILITACAO, H.DESCRICAO_HABILITACAO
//                      FROM TALVOR_PEC.TB_AP_PROD_DESOSSA_HABILIT H
//                      WHERE H.ID_TB_AP_PROD_DESOSSA = :idtbapproddesossa
// with the run's key bound; the rows of one run come in their own key order.
constexpr TStageQuery KDesossasChildren[] = {
    {.Name = "tDesossasEntradas",
     .Sql = "SELECT E.ID_TB_AP_PROD_DESOSSA_ENTRADA, E.ID_TB_AP_PROD_DESOSSA, E.CNPJ_INDUSTRIA_ABATE, "
            "E.RAZAO_SOCIAL_INDUSTRIA_ABATE, E.DT_ABATE, E.NR_LOTE_ABATE, E.NR_SEQUENCIAL, E.NR_BANDA, "
            "E.TIPO_UNIDADE_ABATE, E.NR_UNIDADE_ABATE, E.CODIGO_BARRA_ABATE, E.CODIGO_BARRA_CORTE, E.PESO_CORTE, "
            "E.TIPO_CORTE, E.NR_SISBOV "
            "FROM TALVOR_PEC.TB_AP_PROD P, TALVOR_PEC.TB_AP_PROD_DESOSSA D, TALVOR_PEC.TB_AP_PROD_DESOSSA_ENTRADA E "
            "WHERE P.ID_TB_AP_PROD = D.ID_TB_AP_PROD "
            "AND D.ID_TB_AP_PROD_DESOSSA = E.ID_TB_AP_PROD_DESOSSA "
            "AND P.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY E.ID_TB_AP_PROD_DESOSSA, E.ID_TB_AP_PROD_DESOSSA_ENTRADA",
     .LinkColumn = "ID_TB_AP_PROD_DESOSSA"},
    {.Name = "tDesossasHabilit",
     .Sql = "SELECT H.ID_TB_AP_PROD_DESOSSA_HABILIT, H.ID_TB_AP_PROD_DESOSSA, H.CODIGO_HABILITACAO, "
            "H.DESCRICAO_HABILITACAO "
            "FROM TALVOR_PEC.TB_AP_PROD P, TALVOR_PEC.TB_AP_PROD_DESOSSA D, TALVOR_PEC.TB_AP_PROD_DESOSSA_HABILIT H "
            "WHERE P.ID_TB_AP_PROD = D.ID_TB_AP_PROD "
            "AND D.ID_TB_AP_PROD_DESOSSA = H.ID_TB_AP_PROD_DESOSSA "
            "AND P.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY H.ID_TB_AP_PROD_DESOSSA, H.ID_TB_AP_PROD_DESOSSA_HABILIT",
     .LinkColumn = "ID_TB_AP_PROD_DESOSSA"},
};
// Position of tDesossasEntradas in KDesossasChildren. Swapping this with KHabilitacoes would pass
// the index check, as 0 and 1 are both valid, and the quarter columns would then be requested from
// the enablement query.
constexpr int KEntradas = 0;
// Position of tDesossasHabilit, the last valid index while the array holds two queries.
constexpr int KHabilitacoes = 1;

// The slaughter date and unit appear both here and in KDesossa under the same column names. Inside
// the child list they are read from the quarter's row, so each quarter reports its own slaughter
// data and not the run's; the two are not compared.
constexpr TLayoutEntry KQuarto[] = {
    Value("cnpj_industria_abate", "CNPJ_INDUSTRIA_ABATE", Text),
    Value("razao_social_industria_abate", "RAZAO_SOCIAL_INDUSTRIA_ABATE", Text),
    Value("dt_abate", "DT_ABATE", Date),
    Value("nr_lote_abate", "NR_LOTE_ABATE", Text),
    Value("nr_sequencial", "NR_SEQUENCIAL", Integer),
    Value("nr_banda", "NR_BANDA", Integer),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("codigo_barra_abate", "CODIGO_BARRA_ABATE", Text),
    Value("codigo_barra_corte", "CODIGO_BARRA_CORTE", Text),
    Value("peso_corte", "PESO_CORTE", Weight),
    Value("tipo_corte", "TIPO_CORTE", Integer),
    Value("nr_sisbov", "NR_SISBOV", Text),
};

// Uses the same two members as the label enablements of the animals payload, but fills the list
// from child rows: three rows give three objects, and a run with none gives an empty list.
constexpr TLayoutEntry KHabilitacao[] = {
    Value("codigo_cliente", "CODIGO_HABILITACAO", Text),
    Value("descricao", "DESCRICAO_HABILITACAO", Text),
};

// The two lists advance through separate cursors, so neither multiplies the other: a run with four
// quarters and two enablements gives four objects in one list and two in the other. Joining both
// tables into a single query would instead return eight rows for that run. Runs with no child rows
// at all are still written.
constexpr TLayoutEntry KDesossa[] = {
    IdBlock("ID_TB_AP_PROD_DESOSSA"),
    Value("cnpj_industria_desossa", "CNPJ_INDUSTRIA_DESOSSA", Text),
    Value("razao_social_industria_desossa", "RAZAO_SOCIAL_INDUSTRIA_DESOSSA", Text),
    Value("tipo_unidade_desossa", "TIPO_UNIDADE_DESOSSA", Text),
    Value("nr_unidade_desossa", "NR_UNIDADE_DESOSSA", Text),
    Value("dt_desossa", "DT_DESOSSA", Date),
    Value("nr_op_desossa", "NR_OP_DESOSSA", Text),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("nr_op_abate", "NR_OP_ABATE", Text),
    Value("dt_abate", "DT_ABATE", Date),
    ChildObjects("entradas_quarto_desossa", KEntradas, KQuarto),
    ChildObjects("habilitacoes", KHabilitacoes, KHabilitacao),
};

}  // namespace

// Runs have no identifier test of their own, only the package-level INTEGRACAO_DESOSSAS, so a
// package sends all of its runs or none. The child statements do not repeat that flag; they need
// not, because they are opened only after the master has returned a row. No variants are given, so
// each engine receives the same SQL.
const TStageDefinition DesossasStage{
    .Method = "Desossas", .Master = KDesossas, .Children = KDesossasChildren, .Layout = KDesossa};

}  // namespace korvane
