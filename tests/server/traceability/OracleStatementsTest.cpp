// The statements the server sends an Oracle ERP, checked against the system's own Oracle
// texts (no Oracle runs here). Where the whole text is fixed it must be that text; where
// only its conditions and expressions are, each must be there, in the order given.

#include "server/traceability/OracleStatements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace korvane {
namespace {

// Checks the server's list of Oracle statements against a table of expected texts, both keyed by
// statement name and compared purely as strings. The first test walks the listed statements and
// looks each up in the table, comparing either the whole text or a sequence of fragments. The
// second walks the table and looks for each name in the list, then rules out repeated names.
// Together they make the two sets of names equal, so adding, renaming or dropping a statement
// needs the same change in the table.
struct TExpected {
  // An empty Whole is what selects the fragment comparison; when it is filled, InOrder is not
  // looked at.
  std::string Whole;                   // the exact text, when fixed
  std::vector<std::string> InOrder;    // else these fragments, each after the one before
};

// Runs of blanks are one blank: the texts are compared as SQL, not as layout.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A blank is dropped when the last character kept is also a blank, so "A  =   B" becomes "A =
    // B". Line breaks and tabs are copied unchanged, and a single leading or trailing blank stays.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

const std::map<std::string, TExpected>& Expected() {
  // One static map, built on the first call and returned by reference. The lookup in the first
  // test relies on this: it compares an iterator from one call with end() from another, which is
  // valid only within the same map. Keys must match the statement names exactly, including the
  // "Stage/dataset" form. A key written twice here would silently leave a single entry.
  static const std::map<std::string, TExpected> expected{
      {"role", {"SET ROLE TALVOR_USER IDENTIFIED BY KORVANEROLEPASSWORD0000000000001", {}}},
      {"language block", {"begin talvor.set_nls_parameters; end;", {}}},
      // The users table, narrowed to the caller's own row.
      {"tUsers", {"select * from meridel.usuarios_korvane where email = :email", {}}},
      {"GetSequence", {"SELECT talvor_pec.sq_tb_apuracao_logenvio.nextval ID FROM DUAL ", {}}},
      {"date processing lookup",
       {"SELECT A.ID_TB_APURACAO, A.DATA_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.CODIGO_EMPRESA = :empresa AND "
        "A.DATA_APURACAO = :dataapuracao",
        {}}},
      {"date processing procedure", {"BEGIN   talvor_pec.pkg_korvane_apuracao.apuracao(:p_codigo_empresa, :p_data); END;", {}}},
      // This system's own: the health check and the lock that serialises date processing.
      {"ping", {"SELECT 1 FROM DUAL", {}}},
      {"date processing lock", {{}, {"DBMS_LOCK.REQUEST(:lockid, DBMS_LOCK.X_MODE, DBMS_LOCK.MAXWAIT, TRUE)", "END;"}}},
      {"tPacotesIndicadores",
       {{},
        {"COUNT(1)", "A.CODIGO_EMPRESA = :empresa", "NVL(A.ENVIADO, 0) = 0", "AS ENVIOSPENDENTES", "COUNT(1)",
         "A.CODIGO_EMPRESA = :empresa",
         "A.ENVIADO <> 1 AND (A.INTEGRACAO_ESCALA = 0 OR A.INTEGRACAO_ANIMAIS = 0 OR A.INTEGRACAO_DESOSSAS = 0 OR "
         "A.INTEGRACAO_PROCESSADOS = 0 OR A.INTEGRACAO_CAIXAS = 0 OR A.INTEGRACAO_MOVIMENTACAO = 0)",
         "AS ENVIOSCOMERRO", "TRUNC(MAX(", "DATA_APURACAO))", "A.CODIGO_EMPRESA = :empresa", "NOT A.DATA_ENVIO IS NULL",
         "AS ULTIMOENVIO", "FROM DUAL"}}},
      {"tPacotesPendentes",
       {{},
        {"A.ID_TB_APURACAO, A.DATA_APURACAO, A.USUARIO_APURACAO, A.DATA_REAPURACAO, A.USUARIO_REAPURACAO",
         "'Coletado em ' || TO_CHAR(A.DATA_APURACAO, 'DD/MM/YYYY HH24:MI:SS')", "'Reprocessado: não'",
         "'Reprocessado: sim'", "TALVOR_PEC.TB_APURACAO A", "A.CODIGO_EMPRESA = :empresa", "NVL(A.ENVIADO, 0) = 0",
         "DATA_APURACAO DESC"}}},
      {"tPacotesEnviados",
       {{},
        {"A.ID_TB_APURACAO, A.DATA_APURACAO, A.DATA_ENVIO, A.USUARIO_APURACAO, A.DATA_REAPURACAO, A.USUARIO_REAPURACAO",
         "'Enviado em ' || TO_CHAR(A.DATA_ENVIO, 'DD/MM/YYYY HH24:MI:SS')", "'Reprocessado: não'",
         "'Reprocessado: sim'", "TALVOR_PEC.TB_APURACAO A", "A.CODIGO_EMPRESA = :empresa", "A.ENVIADO = 1",
         "DATA_APURACAO DESC"}}},
      {"tPendenteDetalhes",
       {{},
        {"AS DATAAPURACAO", "AS DATAREAPURACAO", "TO_CHAR(", "'/'", "TB_APURACAO_ESCALA", "AS TOTALESCALAABATE",
         "TB_AP_ESCALA_ANIMAIS", "AS TOTALANIMAISABATE", "TB_AP_PROD_DESOSSA", "AS TOTALDESOSSAS",
         "ID_INTEGRACAO_PROCESSO", "TB_AP_PROD_PROCES", "AS TOTALPROCESSADOS", "ID_INTEGRACAO_CAIXAS",
         "TB_AP_PROD_CAIXAS", "AS TOTALCAIXAS", "ID_INTEGRACAO_MOVIMENTACAO", "TB_AP_MOVI_PEDIDO",
         "AS TOTALMOVIMENTACOES", "FROM DUAL"}}},
      {"tEnviadoDetalhes",
       {{},
        {"AS DATAAPURACAO", "AS DATAREAPURACAO", "DATA_ENVIO", "AS DATAENVIO", "AS TOTALESCALAABATE",
         "AS TOTALANIMAISABATE", "AS TOTALDESOSSAS", "AS TOTALPROCESSADOS", "AS TOTALCAIXAS", "AS TOTALMOVIMENTACOES",
         "FROM DUAL"}}},
      {"tPacotePendente",
       {{},
        {"A.ID_TB_APURACAO", "A.CODIGO_EMPRESA", "A.DATA_APURACAO", "A.LOG_ENVIO", "A.INTEGRACAO_ESCALA",
         "A.ID_INTEGRACAO_DESOSSAS", "TALVOR_PEC.TB_APURACAO A", "A.ID_TB_APURACAO = :idtbapuracao"}}},
      {"tInconsistencias",
       {{},
        {"t.id_tb_apuracao_inconsistencia, t.id_tb_apuracao, t.data, t.processo, t.mensagem",
         "talvor_pec.tb_apuracao_inconsistencia t", "t.id_tb_apuracao = :idtbapuracao",
         "order by t.id_tb_apuracao_inconsistencia"}}},
      {"tLogEnvio",
       {{},
        {"t.id_tb_apuracao_logenvio, t.id_tb_apuracao, t.data, t.processo, t.codigo_erro, t.status, t.mensagem",
         "talvor_pec.tb_apuracao_logenvio t", "t.id_tb_apuracao = :idtbapuracao", "order by t.id_tb_apuracao_logenvio"}}},
      {"tProcessadosUpd", {{}, {"TALVOR_PEC.TB_AP_PROD_PROCES P", "P.ID_TB_AP_PROD_PROCES = :idtbapprodproces"}}},
      {"tCaixasUpd", {{}, {"TALVOR_PEC.TB_AP_PROD_CAIXAS C", "C.ID_TB_AP_PROD_CAIXAS = :idtbapprodcaixas"}}},
      {"tMoviPedidoUpd",
       {{}, {"M.NF_ORIGEMO_PAIS", "M.NF_XML", "TALVOR_PEC.TB_AP_MOVI_PEDIDO M", "M.ID_TB_AP_MOVI_PEDIDO = :idtbapmovipedido"}}},
      // Stage masters: their conditions in the order they are written.
      {"EscalaAbate/tEscalaAbate",
       {{}, {"A.ID_TB_APURACAO = E.ID_TB_APURACAO", "NVL(A.INTEGRACAO_ESCALA, 0) = 0", "A.ID_TB_APURACAO = :idtbapuracao"}}},
      {"AnimaisAbate/tEscalaAnimais",
       {{},
        {"A.ID_TB_APURACAO = E.ID_TB_APURACAO", "E.ID_TB_APURACAO_ESCALA = EA.ID_TB_AP_ESCALA",
         "NVL(A.INTEGRACAO_ANIMAIS, 0) = 0", "E.ID_TB_APURACAO = :idtbapuracao"}}},
      {"Desossas/tDesossas",
       {{},
        {"A.ID_TB_APURACAO = P.ID_TB_APURACAO", "NVL(A.INTEGRACAO_DESOSSAS, 0) = 0", "P.ID_TB_AP_PROD = D.ID_TB_AP_PROD",
         "P.ID_TB_APURACAO = :idtbapuracao"}}},
      {"Processados/tProcessados",
       {{},
        {"NVL(P.TIPO_OP_PROCESSADO, 0) AS TIPO_OP_PROCESSADO", "A.ID_TB_APURACAO = R.ID_TB_APURACAO",
         "NVL(A.INTEGRACAO_PROCESSADOS, 0) = 0", "R.ID_TB_AP_PROD = P.ID_TB_AP_PROD",
         "(P.ID_INTEGRACAO_PROCESSO IS NULL OR TRIM(P.ID_INTEGRACAO_PROCESSO) = '')", "R.ID_TB_APURACAO = :idtbapuracao"}}},
      {"Caixas/tCaixas",
       {{},
        {"A.ID_TB_APURACAO = P.ID_TB_APURACAO", "NVL(A.INTEGRACAO_CAIXAS, 0) = 0", "P.ID_TB_AP_PROD = C.ID_TB_AP_PROD",
         "(C.ID_INTEGRACAO_CAIXAS IS NULL OR TRIM(C.ID_INTEGRACAO_CAIXAS) = '')", "P.ID_TB_APURACAO = :idtbapuracao"}}},
      {"Movimentacoes/tMoviPedido",
       {{},
        {"A.ID_TB_APURACAO = M.ID_TB_APURACAO", "NVL(A.INTEGRACAO_MOVIMENTACAO, 0) = 0",
         "(M.ID_INTEGRACAO_MOVIMENTACAO IS NULL OR TRIM(M.ID_INTEGRACAO_MOVIMENTACAO) = '')",
         "M.ID_TB_APURACAO = :idtbapuracao"}}},
      // Stage children: read once per package (all its rows, matched to their master row by
      // key) rather than once per master row.
      {"EscalaAbate/tEscalaCurrais", {{}, {"TALVOR_PEC.TB_AP_ESCALA_CURRAIS C", ":idtbapuracao"}}},
      {"EscalaAbate/tEscalaAnalises",
       {{}, {"A.ID_TB_APURACAO = E.ID_TB_APURACAO", "E.ID_TB_APURACAO_ESCALA = EA.ID_TB_AP_ESCALA", ":idtbapuracao"}}},
      {"Desossas/tDesossasEntradas", {{}, {"TALVOR_PEC.TB_AP_PROD_DESOSSA_ENTRADA E", ":idtbapuracao"}}},
      {"Desossas/tDesossasHabilit", {{}, {"TALVOR_PEC.TB_AP_PROD_DESOSSA_HABILIT H", ":idtbapuracao"}}},
      {"Processados/tProcessadosEntrada", {{}, {"TALVOR_PEC.TB_AP_PROD_PROCES_ENTRADA E", ":idtbapuracao"}}},
      {"Processados/tProcessadosSaida", {{}, {"TALVOR_PEC.TB_AP_PROD_PROCES_SAIDA S", ":idtbapuracao"}}},
      {"Caixas/tCaixasItem", {{}, {"TALVOR_PEC.TB_AP_PROD_CAIXAS_ITEM I", ":idtbapuracao"}}},
      {"Movimentacoes/tMoviPedidoCaixas", {{}, {"TALVOR_PEC.TB_AP_MOVI_PEDIDO_CAIXAS C", ":idtbapuracao"}}},
  };
  return expected;
}

// What PostgreSQL or SQLite would take and Oracle would refuse.
constexpr const char* NotOracle[] = {"::", " LIMIT ", "ILIKE", "pg_catalog", "CALL ", "$1", "LOCALTIMESTAMP", "kv_"};

// The role name and password given here are the ones spelled out in the table's "role" entry, so
// the two must be changed together.
std::vector<TOracleStatement> Listed() { return OracleStatements({"TALVOR_USER", "KORVANEROLEPASSWORD0000000000001"}); }

// Goes from the list to the table: a statement without an entry fails here, while an entry without
// a statement is left to the next test.
TEST(OracleStatements, EachIsTheSystemsOracleText) {
  for (const TOracleStatement& statement : Listed()) {
    SCOPED_TRACE(statement.Name + ": " + statement.Sql);
    const auto found = Expected().find(statement.Name);
    // Has to be an ASSERT: it leaves the test before found->second would dereference the end
    // iterator. The statements after an unknown one are therefore not checked in that run.
    ASSERT_NE(found, Expected().end()) << "no expected text for " << statement.Name;
    const TExpected& expected = found->second;
    if (!expected.Whole.empty()) {
      // Compared without collapsing blanks, so spacing counts too, such as the trailing blank of
      // GetSequence or the three blanks after BEGIN in the procedure call.
      EXPECT_EQ(statement.Sql, expected.Whole);
      // A whole text has been matched exactly, so neither the fragments nor the foreign constructs
      // need a look.
      continue;
    }
    // The fragments are collapsed in the same way before the search, so a difference in runs of
    // blanks on either side cannot cause a mismatch.
    const std::string sql = Collapsed(statement.Sql);
    std::size_t at = 0;
    for (const std::string& fragment : expected.InOrder) {
      // Searching from the last match, not from the start, is what enforces the order. It also
      // makes a repeated fragment count: tPacotesIndicadores lists COUNT(1) twice, and the second
      // has to be found further on than the first.
      const std::size_t next = sql.find(Collapsed(fragment), at);
      EXPECT_NE(next, std::string::npos) << "\"" << fragment << "\" missing (or out of order)";
      // Only the start of a match is passed: after one at position 40 the next search begins at
      // 41, so neighbouring fragments may overlap. A missing fragment leaves the position alone,
      // so the ones after it are still checked from the last match and reported separately.
      if (next != std::string::npos) at = next + 1;
    }
    // Without this exception the variable's name would match the "kv_" entry of NotOracle.
    if (statement.Name == "date processing lock") continue;  // its own variable is kv_result
    for (const char* construct : NotOracle) {
      // The search is case-sensitive and runs on the collapsed text. The blanks around LIMIT are
      // part of the search text, so a longer identifier containing the word does not match.
      EXPECT_EQ(sql.find(construct), std::string::npos) << construct;
    }
  }
}

// The reverse direction: without it, an entry whose statement was removed or renamed would stay in
// the table unnoticed, since the first test visits just the listed names.
TEST(OracleStatements, EveryExpectedTextIsSent) {
  std::vector<std::string> names;
  for (const TOracleStatement& statement : Listed()) names.push_back(statement.Name);
  for (const auto& [name, expected] : Expected()) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is no longer listed";
  }
  // adjacent_find sees only equal neighbours, so the names must be sorted first. The lookups
  // cannot reveal a repeat: two statements of one name would both find the same entry in the
  // table.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name listed twice";
}

}  // namespace
}  // namespace korvane
