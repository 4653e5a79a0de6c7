#include "tools/korvane-erp/lib/ErpConfig.h"

#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpMessages.h"
#include "tools/korvane-erp/lib/ErpSecrets.h"
#include "platform/common/PrivateFile.h"
#include "platform/db/Query.h"

#include <fmt/format.h>

#include <map>
#include <sstream>

namespace korvane::erp {

namespace {

std::string EngineName(TDbEngine engine) { return engine == TDbEngine::Sqlite ? "sqlite3" : "postgresql"; }

// Tries the four value kinds in turn, so the integer 7 gives "7". A value of none of them, such as
// null, gives an empty string, which is why ShowLogins tests IsNull first where it wants a dash.
std::string Text(const TFieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* time = std::get_if<TDateTime>(&value)) return time->ToDateTimeText();
  if (const auto* real = std::get_if<double>(&value)) return fmt::format("{}", *real);
  return "";
}

void ShowCompanies(TDbConnection& db, std::ostream& out) {
  const TDataSet rows = TQuery("SELECT codigo_empresa, razao_social, nome_fantasia, cnpj FROM talvor_fis.empresa"
                               " ORDER BY codigo_empresa",
                               {{"codigo_empresa", TFieldType::Integer}, {"razao_social", TFieldType::String},
                                {"nome_fantasia", TFieldType::String}, {"cnpj", TFieldType::String}})
                            .Open(db);
  out << MsgShowList(MsgCompanies, rows.RowCount()) << "\n";
  for (const TRow& row : rows.Rows()) {
    out << MsgCompanyLine(Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3])) << "\n";
  }
}

void ShowLogins(TDbConnection& db, std::ostream& out) {
  const TDataSet rows =
      TQuery("SELECT u.email, u.username, u.\"DATABASE\", u.empresa_default FROM meridel.usuarios_korvane u ORDER BY u.email",
             {{"email", TFieldType::String}, {"username", TFieldType::String}, {"DATABASE", TFieldType::String},
              {"empresa_default", TFieldType::Integer}})
          .Open(db);
  out << MsgShowList(MsgLogins, rows.RowCount()) << "\n";
  for (const TRow& row : rows.Rows()) {
    out << MsgLoginLine(Text(row[0]), Text(row[1]), Text(row[2]), IsNull(row[3]) ? "-" : Text(row[3])) << "\n";
  }
}

std::string PackageState(const TRow& row) {
  if (IsNull(row[3])) return std::string(MsgPending);
  return std::string(std::get<std::int64_t>(row[3]) == 1 ? MsgSent : MsgSentWithErrors);
}

void ShowPackages(TDbConnection& db, std::ostream& out) {
  const TDataSet rows = TQuery(
      "SELECT a.codigo_empresa, a.data_apuracao, a.id_tb_apuracao, a.enviado, a.data_reapuracao,"
      " (SELECT count(*) FROM talvor_pec.tb_apuracao_inconsistencia i WHERE i.id_tb_apuracao = a.id_tb_apuracao) AS problemas"
      " FROM talvor_pec.tb_apuracao a ORDER BY a.codigo_empresa, a.data_apuracao",
      {{"codigo_empresa", TFieldType::Integer}, {"data_apuracao", TFieldType::DateTime}, {"id_tb_apuracao", TFieldType::Integer},
       {"enviado", TFieldType::Integer}, {"data_reapuracao", TFieldType::DateTime}, {"problemas", TFieldType::Integer}})
      .Open(db);
  const TDataSet open = TQuery(
      "SELECT s.codigo_empresa, s.data_operacao, count(*) AS n FROM talvor_pec.src_apuracao_escala s"
      " WHERE NOT EXISTS (SELECT 1 FROM talvor_pec.tb_apuracao a WHERE a.codigo_empresa = s.codigo_empresa"
      " AND a.data_apuracao = s.data_operacao) GROUP BY s.codigo_empresa, s.data_operacao ORDER BY 1, 2",
      {{"codigo_empresa", TFieldType::Integer}, {"data_operacao", TFieldType::DateTime}, {"n", TFieldType::Integer}})
      .Open(db);
  out << MsgShowList(MsgPackages, rows.RowCount()) << "\n";
  for (const TRow& row : rows.Rows()) {
    out << MsgPackageLine(Text(row[0]), std::get<TDateTime>(row[1]).ToDateText(), Text(row[2]), PackageState(row),
                          !IsNull(row[4]), Text(row[5]))
        << "\n";
  }
  out << MsgShowList(MsgDaysWithoutPackage, open.RowCount()) << "\n";
  for (const TRow& row : open.Rows()) {
    out << MsgOpenDayLine(Text(row[0]), std::get<TDateTime>(row[1]).ToDateText()) << "\n";
  }
}

// The [Databases] entry, and the [Dialects] one where the ERP is reached through ODBC.
std::string DatabaseSections(const TErpTarget& target, const std::string& alias, const TServerConfigOptions& options) {
  if (options.OdbcConnection.empty()) {
    return "[Databases]\n" + alias + '=' + EngineName(target.Engine) + ':' + target.ServerConnection() + "\n\n";
  }
  if (target.Engine != TDbEngine::PostgreSql) {
    throw EErpError(std::string(MsgOdbcPostgresOnly));
  }
  return "[Databases]\n" + alias + "=odbc:" + options.OdbcConnection + "\n\n[Dialects]\n" + alias + "=postgresql\n\n";
}

}  // namespace

void WriteServerConfig(const TErpTarget& target, const std::filesystem::path& file, const TServerConfigOptions& options) {
  auto db = OpenErp(target, TErpOpen::Existing);
  const TErpSecrets secrets = LoadSecrets(*db, target);
  std::ostringstream ini;
  ini << "; Written by korvane-erp config for " << target.Display() << "\n"
      << "[Server]\nDatabase=" << secrets.Alias << "\n\n"
      << DatabaseSections(target, secrets.Alias, options)
      << "[UsersConnection]\nAlias=" << secrets.Alias << "\nUser=" << secrets.UsersAccount
      << "\nPassword=" << secrets.UsersPassword << "\n\n"
      << "[Role]\nName=" << secrets.RoleName << "\nPassword=" << secrets.RolePassword << "\n\n"
      << "[Pool]\nMaxConnections=16\n";
  try {
    ReplacePrivateFileKeepingGroup(file, ini.str());
  } catch (const std::exception& error) {
    throw EErpError(error.what());
  }
}

void ShowErp(const TErpTarget& target, std::ostream& out) {
  auto db = OpenErp(target, TErpOpen::Existing);
  const TErpSecrets secrets = LoadSecrets(*db, target);
  out << MsgShowHeader(target.Display(), secrets.Alias, secrets.UsersAccount, secrets.RoleName) << "\n";
  ShowCompanies(*db, out);
  ShowLogins(*db, out);
  ShowPackages(*db, out);
}

}  // namespace korvane::erp
