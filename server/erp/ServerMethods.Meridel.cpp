/*
 * Serves the ERP common calls of one remote session over a database connection borrowed for the
 * length of a call. A login method writes alias, user and password into the session and connects
 * at once; later calls connect again from those session values on first need, and the scope around
 * each registered call hands the connection back. The login flag, the rows kept from the company
 * query and the regional format stay in the instance between calls. Methods that need no database
 * test the flag instead of connecting. A table near the end ties each remote name to its verb,
 * parameter kinds and result kind, and registration walks that table.
 */
#include "server/erp/ServerMethods.Meridel.h"

#include "platform/common/IniFile.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "server/common/Messages.h"
#include "server/common/RemoteCall.h"
#include "server/erp/DataSetConverter.h"
#include "server/erp/PrintRelay.h"
#include "server/erp/Printers.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace korvane {

namespace fs = std::filesystem;

namespace {

// qEmpresa: the companies the logged-in database user may work with.
const TQuery& EmpresaQuery() {
  // The field list follows the order of the selected columns. The third column joins the code,
  // padded to two digits, with the trade name: company 7 named ABC comes out as "07 - ABC".
  static const TQuery query(
      "select e.codigo_empresa,e.razao_social, to_char(e.codigo_empresa,'FM00')|| ' - ' || e.nome_fantasia nome_fantasia"
      " from talvor.empresas_permitidas t, talvor_fis.empresa e"
      " where e.codigo_empresa = t.codigo_empresa",
      {{"CODIGO_EMPRESA", TFieldType::Decimal, 38, false, true},
       {"RAZAO_SOCIAL", TFieldType::String, 60},
       {"NOME_FANTASIA", TFieldType::String, 66}});
  return query;
}

// config.ini as it stands now: empty when the file is missing or the settings were given
// rather than read from a file.
TIniFile CurrentConfig(const TKorvaneDatabase& database) {
  const fs::path& file = database.ConfigFile();
  std::error_code error;
  // Only a file known to be absent counts as empty settings. When the existence test itself fails,
  // control goes on to Load, so the failure is not mistaken for a missing file.
  if (file.empty() || (!fs::exists(file, error) && !error)) return {};
  return TIniFile::Load(file);
}

// The connect alias of LoginMeridel: [Server] Database, read afresh.
std::string ConfiguredAlias(TKorvaneDatabase& database) {
  if (database.ConfigFile().empty()) return database.Settings().ServerDatabase;
  // The file is read at each login, so a changed alias applies to the next login without a
  // restart.
  return CurrentConfig(database).ReadString("Server", "Database");
}

}  // namespace

TMeridel::TMeridel(std::shared_ptr<TKorvaneDatabase> database) : FDatabase(std::move(database)) {}

TMeridel::~TMeridel() = default;

// ---------------------------------------------------------------------------------------
// The data connection

TDbLogin TMeridel::FDConnectionBeforeConnect() const {
  const TRestSession& session = CurrentSession();
  return TDbLogin{session.ValueOr("database"), session.ValueOr("username"), session.ValueOr("password")};
}

void TMeridel::FDConnectionAfterConnect(TDbConnection& connection) { FDatabase->AfterLogin(connection); }

TDbConnection& TMeridel::Connection() {
  // Further database work in the same call shares the connection already held.
  if (FConnection) return *FConnection;
  const TDbLogin login = FDConnectionBeforeConnect();
  TConnectionPool::THandle handle = FDatabase->LoginThrottle().Run(
      TLoginAttempt{login.User, TRestSession::CurrentPeerAddress()}, db_messages::LogonDenied,
      [&] { return FDatabase->Pool().Acquire(login.Alias, login.User, login.Password); });
  // A connection reused from the pool already went through the after-login steps, so they run only
  // after a fresh login.
  if (handle.FreshLogin()) {
    try {
      FDConnectionAfterConnect(*handle);
    } catch (...) {
      // A connection without its role must not serve a later call of the same login.
      handle.Discard();
      throw;
    }
  }
  // The handle becomes the member only once the after-login steps have passed; after a failure
  // FConnection stays empty and the next use starts from the login again.
  FConnection = std::move(handle);
  return *FConnection;
}

void TMeridel::Login(const std::string& username, const std::string& password, const std::string& database) {
  TRestSession& session = CurrentSession();
  // The session values must be written before Connection() runs, because FDConnectionBeforeConnect
  // takes the credentials from the session and not from these parameters.
  session.SetValue("database", database);
  session.SetValue("username", username);
  session.SetValue("password", password);
  // Closing the connection closes its queries; opening it again logs in now.
  FEmpresa.reset();
  // Without this release Connection() would return the connection already held, and the new
  // credentials would not be tried.
  FConnection.Release();
  // Cleared before the attempt, so that a failed second login does not leave the flag of an
  // earlier success standing.
  FLoggedIn = false;
  Connection();
  FLoggedIn = true;
}

void TMeridel::RequireLogin() const {
  if (!FLoggedIn) throw std::runtime_error(std::string(server_messages::LoginRequired));
}

void TMeridel::LoginMeridel(const std::string& username, const std::string& password) {
  Login(username, password, ConfiguredAlias(*FDatabase));
}

void TMeridel::LoginMeridelDesktop(const std::string& username, const std::string& password,
                                   const std::string& database) {
  Login(username, password, database);
}

// ---------------------------------------------------------------------------------------
// Dates and sequences

const TRegionalFormat& TMeridel::Regional() {
  // Read once, when the instance first writes a date. A later change of the formats in config.ini
  // reaches new sessions, not one that already holds its format.
  if (!FRegional) FRegional = TRegionalFormat::FromIni(CurrentConfig(*FDatabase));
  return *FRegional;
}

TDateTime TMeridel::ServerDateTime() {
  TDbConnection& connection = Connection();
  const TQuery query("select " + connection.Dialect().CurrentDateTime() + " server_timestamp from dual",
                     {{"SERVER_TIMESTAMP", TFieldType::DateTime}});
  const TDataSet rows = query.Open(connection);
  // The std::get below needs a value that is present, so a null or a row count other than one is
  // turned into a database error first.
  if (rows.RowCount() != 1 || IsNull(rows.Rows().front()[0]))
    throw EDbError(std::string(server_messages::ServerWithoutTime));
  return std::get<TDateTime>(rows.Rows().front()[0]);
}

// DateOnly sets the time to midnight, for which DateTimeText leaves the time out. With the default
// formats a server time of 14:30:00 therefore gives the date alone here, while GetTimeStamp adds a
// blank and "14:30:00".
std::string TMeridel::GetDate() { return Regional().DateTimeText(ServerDateTime().DateOnly()); }

// At exactly midnight this returns the same text as GetDate, so a client cannot count on a time
// part.
std::string TMeridel::GetTimeStamp() { return Regional().DateTimeText(ServerDateTime()); }

double TMeridel::NextVal(const std::string& sequenceName) {
  ParseSequenceName(sequenceName);  // refuses anything but a plain name before the login
  // The remote result is a double, which holds whole numbers exactly up to 2^53
  // (9007199254740992); a sequence value beyond that may be rounded.
  return static_cast<double>(Connection().NextSequenceValue(sequenceName));
}

// ---------------------------------------------------------------------------------------
// Companies

TDataSetList TMeridel::GetEmpresa() {
  // Dropping the kept rows makes the next Empresas call query again. The rows read here go only to
  // the caller and are not kept.
  FEmpresa.reset();
  TDataSetList list;
  list.Add("qEmpresa", EmpresaQuery().Open(Connection()));
  return list;
}

TJsonValue TMeridel::Empresas() {
  // The rows live in the instance, not in the connection, so they outlast its return to the pool.
  // While they are kept, this method opens no connection.
  if (!FEmpresa) FEmpresa = EmpresaQuery().Open(Connection());
  return DataSetToJsonArray(*FEmpresa);
}

void TMeridel::SetEmpresa(const std::string& codigoEmpresa) {
  RequireLogin();
  CurrentSession().SetValue("codigo_empresa", codigoEmpresa);
}

// ---------------------------------------------------------------------------------------
// Printers

std::string TMeridel::GetPrinters() {
  RequireLogin();
  std::string names;
  for (const std::string& name : InstalledPrinters()) names += name + "\r\n";
  return names;
}

std::string TMeridel::DoPrintServer(const TJsonValue& jsonPrint) {
  RequireLogin();
  const TRestSession& session = CurrentSession();
  const std::string host = session.ValueOr("printserver_host");
  const std::string port = session.ValueOr("printserver_port");
  try {
    // The job is turned into text inside the try, so a failure there also ends in the print error
    // reply.
    PostPrintJob(host, port, jsonPrint.ToString());
  } catch (const std::exception& error) {
    SetErrorReply(server_messages::PrintReplyMethod, server_messages::PrintServerError(host, port, error.what()),
                  "application/json");
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// One row of the registration table. Call is a plain function pointer, so the lambdas in the table
// capture nothing and get the instance and arguments passed in. Params must agree in order and
// kind with the positions the lambda reads: a.String(1) needs a second entry of kind String.
struct TMeridelMethod {
  const char* Name;
  TVerb Verb;
  std::vector<TParamKind> Params;
  TResultKind Result;
  TRemoteResult (*Call)(TMeridel&, const TRemoteArguments&);
};

using K = TParamKind;

const std::vector<TMeridelMethod>& MeridelMethods() {
  static const std::vector<TMeridelMethod> methods = {
      {"LoginMeridel", TVerb::Get, {K::String, K::String}, TResultKind::None,
       [](TMeridel& m, const TRemoteArguments& a) {
         m.LoginMeridel(a.String(0), a.String(1));
         return TRemoteResult();
       }},
      {"LoginMeridelDesktop", TVerb::Get, {K::String, K::String, K::String}, TResultKind::None,
       [](TMeridel& m, const TRemoteArguments& a) {
         m.LoginMeridelDesktop(a.String(0), a.String(1), a.String(2));
         return TRemoteResult();
       }},
      {"NextVal", TVerb::Get, {K::String}, TResultKind::Double,
       [](TMeridel& m, const TRemoteArguments& a) { return TRemoteResult(m.NextVal(a.String(0))); }},
      {"GetDate", TVerb::Get, {}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.GetDate()); }},
      {"GetTimeStamp", TVerb::Get, {}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.GetTimeStamp()); }},
      {"ServerDate", TVerb::Get, {}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.ServerDate()); }},
      {"ServerTimestamp", TVerb::Get, {}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.ServerTimestamp()); }},
      {"GetEmpresa", TVerb::Get, {}, TResultKind::DataSetList,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.GetEmpresa()); }},
      {"SetEmpresa", TVerb::Get, {K::String}, TResultKind::None,
       [](TMeridel& m, const TRemoteArguments& a) {
         m.SetEmpresa(a.String(0));
         return TRemoteResult();
       }},
      {"Empresas", TVerb::Get, {}, TResultKind::JsonArray,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.Empresas()); }},
      {"GetPrinters", TVerb::Get, {}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments&) { return TRemoteResult(m.GetPrinters()); }},
      {"DoPrintServer", TVerb::Post, {K::JsonObject}, TResultKind::String,
       [](TMeridel& m, const TRemoteArguments& a) { return TRemoteResult(m.DoPrintServer(a.Json(0))); }},
      {"updateNotificacao", TVerb::Post, {K::JsonObject}, TResultKind::JsonObject,
       [](TMeridel& m, const TRemoteArguments& a) { return TRemoteResult(m.updateNotificacao(a.Json(0))); }},
  };
  return methods;
}

}  // namespace

TRemoteClass MeridelRemoteClass(std::shared_ptr<TKorvaneDatabase> database) {
  // The factory holds its own shared pointer, so the database object lives at least as long as the
  // factory, and each instance it makes shares it.
  TMeridelClass meridel("TMeridel", [database] { return std::make_shared<TMeridel>(database); });
  for (const TMeridelMethod& method : MeridelMethods()) {
    meridel.Method(method.Name, method.Verb, method.Params, method.Result,
                   [call = method.Call](TMeridel& m, const TRemoteArguments& a) {
                     // Declared before the call, so its destructor runs after the result is built
                     // and also when the method throws. Without it an idle session would keep a
                     // pooled connection between calls.
                     TMeridel::TCallScope scope(m);
                     return call(m, a);
                   });
  }
  return std::move(meridel).Build();
}

}  // namespace korvane
