// The package catalogue of TKorvane: the pending and sent package lists, the indicator
// panel, the per-package details, the package row, its inconsistencies and its send log.
// Each is one fixed statement with one parameter and a fixed field list; the dataset key
// is the query's name.

#include "server/traceability/Catalogue.h"

#include "platform/data/FieldValue.h"
#include "platform/db/Query.h"
#include "server/common/Messages.h"

#include <stdexcept>
#include <string>

namespace korvane {

namespace {

using namespace catalogue_fields;

// Oracle's || reads NULL as an empty text; PostgreSQL and SQLite give NULL, so their
// forms wrap the date text in NVL(…, '').
constexpr const char* PendentesOracle =
    "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO, A.USUARIO_APURACAO, A.DATA_REAPURACAO, A.USUARIO_REAPURACAO,"
    " 'Coletado em ' || TO_CHAR(A.DATA_APURACAO, 'DD/MM/YYYY HH24:MI:SS') AS TXTCOLETADO,"
    " CASE WHEN A.DATA_REAPURACAO IS NULL THEN 'Reprocessado: não' ELSE 'Reprocessado: sim' END AS TXTREPROCESSADO"
    " FROM TALVOR_PEC.TB_APURACAO A"
    " WHERE A.CODIGO_EMPRESA = :empresa AND NVL(A.ENVIADO, 0) = 0"
    " ORDER BY A.DATA_APURACAO DESC";
// Returns the same columns, filter and order as the Oracle form, so one field list serves both. A
// package without DATA_APURACAO reads 'Coletado em ' with nothing after it. NVL(A.ENVIADO, 0) = 0
// makes a package whose flag was never set count as pending.
constexpr const char* PendentesPortable =
    "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO, A.USUARIO_APURACAO, A.DATA_REAPURACAO, A.USUARIO_REAPURACAO,"
    " 'Coletado em ' || NVL(TO_CHAR(A.DATA_APURACAO, 'DD/MM/YYYY HH24:MI:SS'), '') AS TXTCOLETADO,"
    " CASE WHEN A.DATA_REAPURACAO IS NULL THEN 'Reprocessado: não' ELSE 'Reprocessado: sim' END AS TXTREPROCESSADO"
    " FROM TALVOR_PEC.TB_APURACAO A"
    " WHERE A.CODIGO_EMPRESA = :empresa AND NVL(A.ENVIADO, 0) = 0"
    " ORDER BY A.DATA_APURACAO DESC";

// ENVIADO = 1 complements the pending filter as long as the flag holds 0, 1 or NULL; a package
// with any other value would appear in neither list. The order follows DATA_APURACAO, as in the
// pending list, not DATA_ENVIO.
constexpr const char* EnviadosOracle =
    "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO, A.DATA_ENVIO, A.USUARIO_APURACAO, A.DATA_REAPURACAO,"
    " A.USUARIO_REAPURACAO,"
    " 'Enviado em ' || TO_CHAR(A.DATA_ENVIO, 'DD/MM/YYYY HH24:MI:SS') AS TXTENVIADO,"
    " CASE WHEN A.DATA_REAPURACAO IS NULL THEN 'Reprocessado: não' ELSE 'Reprocessado: sim' END AS TXTREPROCESSADO"
    " FROM TALVOR_PEC.TB_APURACAO A"
    " WHERE A.CODIGO_EMPRESA = :empresa AND A.ENVIADO = 1"
    " ORDER BY A.DATA_APURACAO DESC";
// Differs from the Oracle form only in TXTENVIADO: without the NVL a sent package lacking
// DATA_ENVIO would get a NULL text here, where Oracle gives 'Enviado em '.
constexpr const char* EnviadosPortable =
    "SELECT A.ID_TB_APURACAO, A.DATA_APURACAO, A.DATA_ENVIO, A.USUARIO_APURACAO, A.DATA_REAPURACAO,"
    " A.USUARIO_REAPURACAO,"
    " 'Enviado em ' || NVL(TO_CHAR(A.DATA_ENVIO, 'DD/MM/YYYY HH24:MI:SS'), '') AS TXTENVIADO,"
    " CASE WHEN A.DATA_REAPURACAO IS NULL THEN 'Reprocessado: não' ELSE 'Reprocessado: sim' END AS TXTREPROCESSADO"
    " FROM TALVOR_PEC.TB_APURACAO A"
    " WHERE A.CODIGO_EMPRESA = :empresa AND A.ENVIADO = 1"
    " ORDER BY A.DATA_APURACAO DESC";

// The rows of a stage that the service has accepted, counted as integrated exactly when
// the stage's payload leaves them out (see payload/Processados.cpp): the payload sends a
// row again while its identifier is NULL or empty. On Oracle '' is NULL, so a count of the
// identifier is that number; PostgreSQL and SQLite keep '' as a value, so their form
// leaves it out too. A blank-only identifier counts as accepted on every engine, as the
// payload leaves it out.
#define KV_ACCEPTED_ORACLE(id) "COUNT(" id ")"
// The CASE has no ELSE, so a left-out row yields NULL and COUNT skips it. For three rows holding
// NULL, '' and '17' this gives 1, where a plain COUNT of the column would give 2 on these engines.
#define KV_ACCEPTED_PORTABLE(id) "COUNT(CASE WHEN NOT (" id " IS NULL OR " id " = '') THEN 1 END)"

// The six "accepted/all" totals of a package. The first three count every row once the
// package's stage flag is 1; the last three count the rows that carry their own
// integration identifier.
#define KV_PACKAGE_TOTALS(ACCEPTED)                                                                           \
  " (SELECT TO_CHAR(COUNT(CASE WHEN A.INTEGRACAO_ESCALA = 1 THEN 1 END)) || '/' || TO_CHAR(COUNT(1))"        \
  "    FROM TALVOR_PEC.TB_APURACAO_ESCALA E"                                                                  \
  "    JOIN TALVOR_PEC.TB_APURACAO A ON A.ID_TB_APURACAO = E.ID_TB_APURACAO"                                  \
  "   WHERE E.ID_TB_APURACAO = :idtbapuracao) AS TOTALESCALAABATE,"                                           \
  " (SELECT TO_CHAR(COUNT(CASE WHEN A.INTEGRACAO_ANIMAIS = 1 THEN 1 END)) || '/' || TO_CHAR(COUNT(1))"       \
  "    FROM TALVOR_PEC.TB_AP_ESCALA_ANIMAIS X"                                                                \
  "    JOIN TALVOR_PEC.TB_APURACAO_ESCALA E ON E.ID_TB_APURACAO_ESCALA = X.ID_TB_AP_ESCALA"                   \
  "    JOIN TALVOR_PEC.TB_APURACAO A ON A.ID_TB_APURACAO = E.ID_TB_APURACAO"                                  \
  "   WHERE E.ID_TB_APURACAO = :idtbapuracao) AS TOTALANIMAISABATE,"                                          \
  " (SELECT TO_CHAR(COUNT(CASE WHEN A.INTEGRACAO_DESOSSAS = 1 THEN 1 END)) || '/' || TO_CHAR(COUNT(1))"      \
  "    FROM TALVOR_PEC.TB_AP_PROD_DESOSSA X"                                                                  \
  "    JOIN TALVOR_PEC.TB_AP_PROD P ON P.ID_TB_AP_PROD = X.ID_TB_AP_PROD"                                     \
  "    JOIN TALVOR_PEC.TB_APURACAO A ON A.ID_TB_APURACAO = P.ID_TB_APURACAO"                                  \
  "   WHERE P.ID_TB_APURACAO = :idtbapuracao) AS TOTALDESOSSAS,"                                              \
  " (SELECT TO_CHAR(" ACCEPTED("X.ID_INTEGRACAO_PROCESSO") ") || '/' || TO_CHAR(COUNT(1))"                    \
  "    FROM TALVOR_PEC.TB_AP_PROD_PROCES X"                                                                   \
  "    JOIN TALVOR_PEC.TB_AP_PROD P ON P.ID_TB_AP_PROD = X.ID_TB_AP_PROD"                                     \
  "   WHERE P.ID_TB_APURACAO = :idtbapuracao) AS TOTALPROCESSADOS,"                                           \
  " (SELECT TO_CHAR(" ACCEPTED("X.ID_INTEGRACAO_CAIXAS") ") || '/' || TO_CHAR(COUNT(1))"                      \
  "    FROM TALVOR_PEC.TB_AP_PROD_CAIXAS X"                                                                   \
  "    JOIN TALVOR_PEC.TB_AP_PROD P ON P.ID_TB_AP_PROD = X.ID_TB_AP_PROD"                                     \
  "   WHERE P.ID_TB_APURACAO = :idtbapuracao) AS TOTALCAIXAS,"                                                \
  " (SELECT TO_CHAR(" ACCEPTED("X.ID_INTEGRACAO_MOVIMENTACAO") ") || '/' || TO_CHAR(COUNT(1))"                \
  "    FROM TALVOR_PEC.TB_AP_MOVI_PEDIDO X"                                                                   \
  "   WHERE X.ID_TB_APURACAO = :idtbapuracao) AS TOTALMOVIMENTACOES"

// Scalar subselects rather than a join, so an unknown package still gives a row, with NULL dates
// and totals of 0/0. The text starts with a blank and ends with a comma: it must be followed by
// another column. The parameter occurs many times in the finished statement but is set once, by
// name.
#define KV_PACKAGE_DATES                                                                                          \
  " (SELECT A.DATA_APURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.ID_TB_APURACAO = :idtbapuracao) AS DATAAPURACAO," \
  " (SELECT A.DATA_REAPURACAO FROM TALVOR_PEC.TB_APURACAO A WHERE A.ID_TB_APURACAO = :idtbapuracao)"              \
  " AS DATAREAPURACAO,"
// Goes between the other dates and the totals, which is where the field list of EnviadoDetalhes
// has DATAENVIO. It too ends with a comma.
#define KV_SEND_DATE \
  " (SELECT A.DATA_ENVIO FROM TALVOR_PEC.TB_APURACAO A WHERE A.ID_TB_APURACAO = :idtbapuracao) AS DATAENVIO,"

// KV_PACKAGE_TOTALS receives the name of a counting macro and applies it to each identifier
// column, so the two engine forms share the rest of the text. A package with 12 rows in
// TB_AP_PROD_CAIXAS, 5 of them accepted, reads 5/12 in TOTALCAIXAS. With 12 rows in
// TB_APURACAO_ESCALA the total can only be 0/12 or 12/12, as that flag belongs to the package.
constexpr const char* PendenteDetalhesOracle =
    "SELECT" KV_PACKAGE_DATES KV_PACKAGE_TOTALS(KV_ACCEPTED_ORACLE) " FROM DUAL";
// Only the last three totals differ from the Oracle form; the first three test a flag for 1, which
// needs no care about empty texts.
constexpr const char* PendenteDetalhesPortable =
    "SELECT" KV_PACKAGE_DATES KV_PACKAGE_TOTALS(KV_ACCEPTED_PORTABLE) " FROM DUAL";
constexpr const char* EnviadoDetalhesOracle =
    "SELECT" KV_PACKAGE_DATES KV_SEND_DATE KV_PACKAGE_TOTALS(KV_ACCEPTED_ORACLE) " FROM DUAL";
constexpr const char* EnviadoDetalhesPortable =
    "SELECT" KV_PACKAGE_DATES KV_SEND_DATE KV_PACKAGE_TOTALS(KV_ACCEPTED_PORTABLE) " FROM DUAL";

#undef KV_SEND_DATE
#undef KV_PACKAGE_DATES
#undef KV_ACCEPTED_PORTABLE
#undef KV_ACCEPTED_ORACLE
#undef KV_PACKAGE_TOTALS

// One text for every engine, so its catalogue entry has no portable form. The columns stand in the
// order of that entry's field list; change both together. Only the first three stages have an
// identifier on the package itself, while the other three keep theirs on the detail rows that the
// totals above count.
constexpr const char* PacotePendenteSql =
    "SELECT A.ID_TB_APURACAO, A.CODIGO_EMPRESA, A.DATA_APURACAO, A.USUARIO_APURACAO, A.DATA_REAPURACAO,"
    " A.USUARIO_REAPURACAO, A.DATA_COLETA, A.ENVIADO, A.DATA_ENVIO, A.USUARIO_ENVIO, A.LOG_ENVIO,"
    " A.INTEGRACAO_ESCALA, A.INTEGRACAO_ANIMAIS, A.INTEGRACAO_DESOSSAS, A.INTEGRACAO_PROCESSADOS,"
    " A.INTEGRACAO_CAIXAS, A.INTEGRACAO_MOVIMENTACAO, A.ID_INTEGRACAO_ESCALA, A.ID_INTEGRACAO_ANIMAIS,"
    " A.ID_INTEGRACAO_DESOSSAS"
    " FROM TALVOR_PEC.TB_APURACAO A"
    " WHERE A.ID_TB_APURACAO = :idtbapuracao";

// Ordering by the key keeps the sequence fixed even when several messages share one DATA value. A
// package without messages gives no rows.
constexpr const char* InconsistenciasSql =
    "select t.id_tb_apuracao_inconsistencia, t.id_tb_apuracao, t.data, t.processo, t.mensagem"
    " from talvor_pec.tb_apuracao_inconsistencia t"
    " where t.id_tb_apuracao = :idtbapuracao"
    " order by t.id_tb_apuracao_inconsistencia";

// Built like the inconsistencies statement, with an error code and a status added per line; the
// ascending key puts the highest identifier last.
constexpr const char* LogEnvioSql =
    "select t.id_tb_apuracao_logenvio, t.id_tb_apuracao, t.data, t.processo, t.codigo_erro, t.status, t.mensagem"
    " from talvor_pec.tb_apuracao_logenvio t"
    " where t.id_tb_apuracao = :idtbapuracao"
    " order by t.id_tb_apuracao_logenvio";

// ENVIOSCOMERRO follows the database's three-valued logic: a package whose ENVIADO is
// NULL, or whose stage flags are NULL rather than 0, is not counted.
constexpr const char* IndicadoresSql =
    "SELECT"
    " (SELECT COUNT(1) FROM TALVOR_PEC.TB_APURACAO A"
    "   WHERE A.CODIGO_EMPRESA = :empresa AND NVL(A.ENVIADO, 0) = 0) AS ENVIOSPENDENTES,"
    " (SELECT COUNT(1) FROM TALVOR_PEC.TB_APURACAO A"
    "   WHERE A.CODIGO_EMPRESA = :empresa"
    "     AND A.ENVIADO <> 1 AND (A.INTEGRACAO_ESCALA = 0 OR A.INTEGRACAO_ANIMAIS = 0 OR A.INTEGRACAO_DESOSSAS = 0"
    "      OR A.INTEGRACAO_PROCESSADOS = 0 OR A.INTEGRACAO_CAIXAS = 0 OR A.INTEGRACAO_MOVIMENTACAO = 0)) AS ENVIOSCOMERRO,"
    " (SELECT TRUNC(MAX(A.DATA_APURACAO)) FROM TALVOR_PEC.TB_APURACAO A"
    "   WHERE A.CODIGO_EMPRESA = :empresa AND NOT A.DATA_ENVIO IS NULL) AS ULTIMOENVIO"
    " FROM DUAL";

// Appends the six totals after the date fields the caller passes, in the order in which
// KV_PACKAGE_TOTALS selects them. All six get the same width; a total added to the macro needs its
// name here too.
std::vector<TFieldDef> TotalsFields(std::vector<TFieldDef> fields, int size) {
  for (const char* name : {"TOTALESCALAABATE", "TOTALANIMAISABATE", "TOTALDESOSSAS", "TOTALPROCESSADOS", "TOTALCAIXAS",
                           "TOTALMOVIMENTACOES"}) {
    fields.push_back(Text(name, size));
  }
  return fields;
}

// Each entry gives the remote method, the dataset name, the parameter, what the argument
// identifies for the rights check, the Oracle text, the portable text or nullptr, and the fields.
// Text widths count characters: TXTCOLETADO is 31 because 'Coletado em ' has 12 and the formatted
// date-time 19, TXTENVIADO is 30 with a prefix of 11, and 'Reprocessado: não' and 'Reprocessado:
// sim' both have 17.
std::vector<TCatalogueQuery> MakeCatalogue() {
  return {
      {"PacotesPendentes", "tPacotesPendentes", "empresa", TOwnedBy::Company, PendentesOracle, PendentesPortable,
       {Key("ID_TB_APURACAO"), Moment("DATA_APURACAO"), Text("USUARIO_APURACAO", 30), Moment("DATA_REAPURACAO"),
        Text("USUARIO_REAPURACAO", 30), Text("TXTCOLETADO", 31), FixedText("TXTREPROCESSADO", 17)}},
      {"PacotesEnviados", "tPacotesEnviados", "empresa", TOwnedBy::Company, EnviadosOracle, EnviadosPortable,
       {Key("ID_TB_APURACAO"), Moment("DATA_APURACAO"), Moment("DATA_ENVIO"), Text("USUARIO_APURACAO", 30),
        Moment("DATA_REAPURACAO"), Text("USUARIO_REAPURACAO", 30), Text("TXTENVIADO", 30),
        FixedText("TXTREPROCESSADO", 17)}},
      {"PendenteDetalhes", "tPendenteDetalhes", "idtbapuracao", TOwnedBy::Package, PendenteDetalhesOracle, PendenteDetalhesPortable,
       TotalsFields({Moment("DATAAPURACAO"), Moment("DATAREAPURACAO")}, 42)},
      {"EnviadoDetalhes", "tEnviadoDetalhes", "idtbapuracao", TOwnedBy::Package, EnviadoDetalhesOracle, EnviadoDetalhesPortable,
       TotalsFields({Moment("DATAAPURACAO"), Moment("DATAREAPURACAO"), Moment("DATAENVIO")}, 81)},
      {"PacotePendente", "tPacotePendente", "idtbapuracao", TOwnedBy::Package, PacotePendenteSql, nullptr,
       {Key("ID_TB_APURACAO"), Number("CODIGO_EMPRESA"), Moment("DATA_APURACAO"), Text("USUARIO_APURACAO", 30),
        Moment("DATA_REAPURACAO"), Text("USUARIO_REAPURACAO", 30), Moment("DATA_COLETA"), Number("ENVIADO", 1),
        Moment("DATA_ENVIO"), Text("USUARIO_ENVIO", 60), LongText("LOG_ENVIO"), Number("INTEGRACAO_ESCALA", 1),
        Number("INTEGRACAO_ANIMAIS", 1), Number("INTEGRACAO_DESOSSAS", 1), Number("INTEGRACAO_PROCESSADOS", 1),
        Number("INTEGRACAO_CAIXAS", 1), Number("INTEGRACAO_MOVIMENTACAO", 1), Text("ID_INTEGRACAO_ESCALA", 200),
        Text("ID_INTEGRACAO_ANIMAIS", 200), Text("ID_INTEGRACAO_DESOSSAS", 200)}},
      {"Inconsistencias", "tInconsistencias", "idtbapuracao", TOwnedBy::Package, InconsistenciasSql, nullptr,
       {Key("ID_TB_APURACAO_INCONSISTENCIA"), Number("ID_TB_APURACAO"), Moment("DATA"), Text("PROCESSO", 40),
        Text("MENSAGEM", 2000)}},
      {"LogEnvio", "tLogEnvio", "idtbapuracao", TOwnedBy::Package, LogEnvioSql, nullptr,
       {Key("ID_TB_APURACAO_LOGENVIO"), Number("ID_TB_APURACAO"), Moment("DATA"), Text("PROCESSO", 40),
        Number("CODIGO_ERRO", 5), Text("STATUS", 20), Text("MENSAGEM", 2000)}},
  };
}

// Built once and shared, hence const: a caller copies it before setting the parameter. The two
// counts overlap, so they must not be added up: a package with ENVIADO = 0 and INTEGRACAO_ESCALA =
// 0 is in both.
const TQuery& IndicadoresScratchQuery() {
  static const TQuery query(IndicadoresSql, {Number("ENVIOSPENDENTES"), Number("ENVIOSCOMERRO"), Moment("ULTIMOENVIO")});
  return query;
}

// The fields sent to the client, not those of the query: the date comes first and BANCODEDADOS is
// added, which no statement selects. PacotesIndicadores fills its row in this order.
const std::vector<TFieldDef>& IndicadoresFields() {
  static const std::vector<TFieldDef> fields = {Moment("ULTIMOENVIO"), Text("BANCODEDADOS", 30),
                                                Number("ENVIOSPENDENTES"), Number("ENVIOSCOMERRO")};
  return fields;
}

// Both arguments are taken by value and moved on, so a caller that hands over a temporary or a
// moved dataset avoids copying its rows.
TDataSetList ListOf(std::string name, TDataSet dataSet) {
  TDataSetList list;
  list.Add(std::move(name), std::move(dataSet));
  return list;
}

}  // namespace

const TQuery& IndicadoresQuery() { return IndicadoresScratchQuery(); }

// An entry without a portable text uses its Oracle text on every engine, so such a statement must
// stay within what all of them accept.
std::string_view TCatalogueQuery::SqlFor(TSqlDialect dialect) const {
  return dialect == TSqlDialect::Oracle || !PortableSql ? OracleSql : PortableSql;
}

const std::vector<TCatalogueQuery>& CatalogueQueries() {
  // Initialised on first use, once even with several threads, and never changed afterwards.
  // References to its elements therefore stay valid until the process ends, which the handlers
  // registered below depend on.
  static const std::vector<TCatalogueQuery> queries = MakeCatalogue();
  return queries;
}

// Compares the exact method name, case included. An unknown name throws instead of giving an empty
// result, so the returned reference is always to a real entry.
const TCatalogueQuery& FindCatalogueQuery(std::string_view method) {
  for (const TCatalogueQuery& query : CatalogueQueries()) {
    if (query.Method == method) return query;
  }
  throw std::logic_error("No catalogue query for " + std::string(method));
}

// Runs any entry of the catalogue: rights check, choice of the SQL text, parameter, one dataset
// under the entry's name. The whole body runs inside Trap under the method's name, so whatever the
// steps throw passes through there first.
std::optional<TDataSetList> OpenCatalogueQuery(TKorvane& korvane, const TCatalogueQuery& query, double argument) {
  return korvane.Trap(query.Method, std::optional<TDataSetList>{}, [&] {
    // The result is not looked at, so a refusal can only take effect by an exception. It must stay
    // ahead of the statement, or another company's rows would be read before the check. The owner
    // kind tells whether the argument is a company or a package.
    korvane.Rights().RequireOwned(query.Method, query.Owner, argument);
    TDbConnection& connection = korvane.Connection();
    // A fresh query object for each call: the catalogue entry is shared by all of them, so a
    // parameter must never be stored in it. The dialect comes from the connection in use.
    TQuery statement(std::string(query.SqlFor(connection.SqlDialect())), query.Fields);
    statement.SetParam(query.Parameter, argument);
    return std::optional<TDataSetList>(ListOf(std::string(query.Name), statement.Open(connection)));
  });
}

// Stands apart from the catalogue because its row is not what the statement returns: the counts
// are read into one dataset, then put into a second one together with the database's tile text.
std::optional<TDataSetList> PacotesIndicadores(TKorvane& korvane, double empresaId) {
  return korvane.Trap("PacotesIndicadores", std::optional<TDataSetList>{}, [&] {
    korvane.Rights().RequireCompany("PacotesIndicadores", empresaId);
    // A copy, since setting the parameter on the shared query would let concurrent calls overwrite
    // each other's company.
    TQuery scratch = IndicadoresQuery();
    scratch.SetParam("empresa", empresaId);
    // The statement selects scalar subselects from DUAL, so it gives one row even for a company
    // without packages, and reading row 0 below needs no check.
    const TDataSet counts = scratch.Open(korvane.Connection());
    // A company without any send attempt reads the zero date-time, not NULL.
    const TDateTime ultimoEnvio = ValueToDateTime(counts.Value(0, "ULTIMOENVIO"));
    TDataSet tPacotesIndicadores(IndicadoresFields());
    // The values are matched by position, so they must follow IndicadoresFields. With 4 pending
    // packages and 1 in error the row is date, tile text, 4, 1.
    tPacotesIndicadores.AddRow({ultimoEnvio, server_messages::DatabaseTile(korvane.DatabaseAlias()),
                                counts.Value(0, "ENVIOSPENDENTES"), counts.Value(0, "ENVIOSCOMERRO")});
    return std::optional<TDataSetList>(ListOf("tPacotesIndicadores", std::move(tPacotesIndicadores)));
  });
}

// Publishes the whole catalogue as remote methods, so a new entry in MakeCatalogue becomes
// callable without a change here. Every one is a GET with a single double and a dataset list as
// its result.
void RegisterCatalogueMethods(TKorvaneClass& korvane) {
  // Must stay a reference: the handler captures it and runs long after this loop. A copy made per
  // turn would be gone by then, while the elements of the static vector remain.
  for (const TCatalogueQuery& query : CatalogueQueries()) {
    korvane.Method(std::string(query.Method), TVerb::Get, {TParamKind::Double}, TResultKind::DataSetList,
                   [&query](TKorvane& k, const TRemoteArguments& a) {
                     // Identifiers travel as doubles, which hold whole numbers exactly up to 2 to
                     // the power of 53.
                     return TRemoteResult(OpenCatalogueQuery(k, query, a.Double(0)));
                   });
  }
  // Registered by hand because it has no catalogue entry; its signature is the same as that of the
  // others.
  korvane.Method("PacotesIndicadores", TVerb::Get, {TParamKind::Double}, TResultKind::DataSetList,
                 [](TKorvane& k, const TRemoteArguments& a) { return TRemoteResult(PacotesIndicadores(k, a.Double(0))); });
}

}  // namespace korvane
