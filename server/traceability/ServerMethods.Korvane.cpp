/*
 * Ties a session's credentials to a pooled database connection for the length of one call, and
 * turns failures into error replies. A method body runs inside Trap and asks Connection for the
 * database; the first login looks up the session's users row, fills FUser and FLogin from it and
 * acquires a handle. Later calls reuse FLogin and skip that lookup. When the outermost trap ends,
 * EndCall gives up the handle and the rights read during the call, while FLogin stays until
 * ResetConnection. The registration functions at the end bind the methods and the stage payloads
 * to the remote class.
 */
#include "server/traceability/ServerMethods.Korvane.h"

#include "platform/data/Digest.h"
#include "platform/data/FieldValue.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rest/InvocationMetadata.h"
#include "platform/rest/RestSession.h"
#include "server/traceability/CompanyRights.h"
#include "server/traceability/payload/PayloadBuilder.h"
#include "server/traceability/payload/StagePayloads.h"

#include <stdexcept>

namespace korvane {

namespace {

// Stands in the error reply where the called method's name would be, so a failed after-login step
// can be told from a failure of the method itself.
constexpr std::string_view AfterConnectHook = "FDConnectionAfterConnect";

}  // namespace

// tUsers: the users table as the users connection reads it, the row of one e-mail (its key).
const TQuery& UsersQuery() {
  // Built once and shared as a constant; FindUser copies it before setting the e-mail, so one
  // session's parameter does not reach another's query.
  static const TQuery query("select * from meridel.usuarios_korvane where email = :email",
                            {{"EMAIL", TFieldType::String, 50, true},
                             {"USERNAME", TFieldType::String, 30},
                             {"DATABASE", TFieldType::String, 30},
                             {"EMPRESA_DEFAULT", TFieldType::Decimal, 10}});
  return query;
}

// ---------------------------------------------------------------------------------------
// Instance set-up and the database session

TKorvane::TKorvane(std::shared_ptr<TKorvaneDatabase> database, std::shared_ptr<TCallerCache> callers)
    : FDatabase(std::move(database)), FCallers(std::move(callers)), FRights(std::make_unique<TCompanyRights>(*this)) {
  DataModuleCreate();
}

TKorvane::~TKorvane() { ResetConnection(); }

void TKorvane::DataModuleCreate() { ResetConnection(); }

// Returns the instance to its not-logged-in state, so the next Connection call builds a login from
// the session again. The password has to be wiped while FLogin still holds it, hence before the
// reset.
void TKorvane::ResetConnection() {
  if (FLogin) WipeSecret(FLogin->Password);
  FLogin.reset();
  FUser = {};
  FConnection.Release();
  FDiscardConnection = false;
}

// Looks in three places, cheapest first: this instance's FUsers, the process-wide cache, then the
// users table. An unknown e-mail is kept too, as a dataset with no rows, so asking for it again
// gives nullptr without another query.
const TDataSet* TKorvane::FindUser(std::string_view email) {
  auto found = FUsers.find(email);
  if (found == FUsers.end()) {
    const std::chrono::seconds lifetime = CallerCacheLifetime();
    std::optional<TDataSet> row = FCallers->User(email, lifetime);
    if (!row) {
      TConnectionPool::THandle admin = FDatabase->UsersConnection();
      TQuery query = UsersQuery();
      query.SetParam("email", std::string(email));
      row = query.Open(*admin);
      admin.Release();
      FCallers->KeepUser(email, *row, lifetime);
    }
    // Map nodes do not move when others are added, so row pointers handed out earlier, such as
    // FUsersRow, stay valid.
    found = FUsers.emplace(std::string(email), *std::move(row)).first;
  }
  return found->second.RowCount() == 0 ? nullptr : &found->second;
}

TDbLogin TKorvane::FDConnectionBeforeConnect() {
  TRestSession& session = CurrentSession();
  const std::string email = session.ValueOr("username");
  const TDataSet* user = FindUser(email);
  if (!user) throw ELoginDenied(std::string(FMsgLoginError));
  FUsersRow = user;
  // A NULL company is kept as "none" in FUser, whereas GetEmpresaDefault reports the same NULL as
  // 0.
  const TFieldValue& empresa = user->Value(0, "EMPRESA_DEFAULT");
  FUser = TKorvaneUser{email, ValueToText(user->Value(0, "USERNAME")),
                       IsNull(empresa) ? std::nullopt : std::optional<std::int64_t>(ValueToInt64(empresa))};
  return TDbLogin{ValueToText(user->Value(0, "DATABASE")), FUser.DbUser, session.ValueOr("password")};
}

void TKorvane::FDConnectionAfterConnect(TDbConnection& connection) {
  try {
    FDatabase->AfterLogin(connection);
  } catch (const std::exception& error) {
    // The connection stays in use for this call, but is not handed to a later login
    // without its role: it closes when the call ends.
    FDiscardConnection = true;
    SetErrorReply(AfterConnectHook, error.what());
  }
}

TDbConnection& TKorvane::Connection() {
  // Later requests within a call get the same handle, so the statements of one method share a
  // connection and its transaction.
  if (FConnection) return *FConnection;
  // The users table is read with the server's own account: a failure there is no caller's
  // failed login.
  if (!FLogin) FindUser(CurrentSession().ValueOr("username"));
  const TLoginAttempt attempt{CurrentSession().ValueOr("username"), TRestSession::CurrentPeerAddress()};
  FConnection = FDatabase->LoginThrottle().Run(attempt, FMsgLoginError, [&] {
    // The user lookup in here is answered from FUsers, which the FindUser call above has just
    // filled, so no users-table query runs inside the throttle.
    if (!FLogin) FLogin = FDConnectionBeforeConnect();
    try {
      return FDatabase->Pool().Acquire(FLogin->Alias, FLogin->User, FLogin->Password);
    } catch (const ELoginDenied&) {
      // The row that led to this login is read again next time.
      FCallers->ForgetUser(FUser.Email);
      // Has to follow ForgetUser, because it empties FUser and with it the e-mail to forget.
      ResetConnection();
      throw;
    } catch (...) {
      // Other failures drop the login as well, so a retry starts from the session's credentials,
      // but the shared cache keeps the users row.
      ResetConnection();
      throw;
    }
  });
  // A pooled connection that was already logged in skips this block; its role and language were
  // set when it was opened.
  if (FConnection.FreshLogin()) {
    // The database has just judged this login again: so are its companies.
    FCallers->ForgetCompanies(FLogin->Alias, FLogin->User);
    FDConnectionAfterConnect(*FConnection);
  }
  return *FConnection;
}

const TKorvaneUser& TKorvane::User() {
  // Called for its side effect: the first login fills FUser.
  Connection();
  return FUser;
}

// Runs when FCallDepth falls back to 0, so a trapped method that calls another keeps its
// connection until the outer one ends. Discard must precede Release, which would otherwise hand a
// connection without its role back to the pool.
void TKorvane::EndCall() {
  if (FDiscardConnection && FConnection) FConnection.Discard();
  FDiscardConnection = false;
  FConnection.Release();
  FRights->Forget();
}

// ---------------------------------------------------------------------------------------
// The error trap

void TKorvane::HandleError(std::string_view method, const std::exception& error, const TTrapReply& reply) {
  std::string message = error.what();
  // The handle is still held here, since Trap's scope object outlives its catch block. With no
  // connection there is no transaction to undo.
  if (reply.RollBack && FConnection) {
    try {
      FConnection->Rollback();
    } catch (const std::exception& rollbackError) {
      // The first error stays the answer; the broken connection is not reused.
      FDiscardConnection = true;
      message += "\n" + std::string(rollbackError.what());
    }
  }
  SetErrorReply(method, message, reply.ContentType);
}

// ---------------------------------------------------------------------------------------
// The methods of this module

std::int64_t TKorvane::GetEmpresaDefault(const std::string& username) {
  // The typed -1 matters: Trap takes its result type from it, and a plain -1 would narrow the
  // answer to int, losing company numbers above 2147483647.
  return Trap("GetEmpresaDefault", std::int64_t{-1}, [&]() -> std::int64_t {
    const TDataSet* user = FindUser(username);
    if (!user) throw std::runtime_error(std::string(FMsgLoginError));
    FUsersRow = user;
    // A first login moves tUsers to the session user's row, whose company then answers.
    Connection();
    return ValueToInt64(FUsersRow->Value(0, "EMPRESA_DEFAULT"));
  });
}

std::optional<TDataSetList> TKorvane::GetSequence(const std::string& sequence) {
  return Trap("GetSequence", std::optional<TDataSetList>{}, [&] {
    ParseSequenceName(sequence);  // refuses anything but a plain name before the login
    const std::int64_t next = Connection().NextSequenceValue(sequence);
    TDataSet tSequence({{"ID", TFieldType::Decimal, 38}});
    // The number travels as decimal text, so 42 is stored as "42" in the 38-digit field.
    tSequence.AddRow({std::to_string(next)});
    TDataSetList list;
    list.Add("tSequence", std::move(tSequence));
    return std::optional<TDataSetList>(std::move(list));
  });
}

bool TKorvane::Logoff() {
  TRestSession* session = TRestSession::Current();
  if (!session) return false;
  ResetConnection();
  session->End();
  return true;
}

// ---------------------------------------------------------------------------------------
// Registration

void RegisterSessionMethods(TKorvaneClass& korvane) {
  korvane
      .Method("GetServerVersion", TVerb::Get, {}, TResultKind::String,
              [](TKorvane& k, const TRemoteArguments&) { return TRemoteResult(k.GetServerVersion()); })
      .Method("GetEmpresaDefault", TVerb::Get, {TParamKind::String}, TResultKind::Integer,
              [](TKorvane& k, const TRemoteArguments& a) { return TRemoteResult(k.GetEmpresaDefault(a.String(0))); })
      .Method("GetSequence", TVerb::Get, {TParamKind::String}, TResultKind::DataSetList,
              [](TKorvane& k, const TRemoteArguments& a) { return TRemoteResult(k.GetSequence(a.String(0))); })
      .Method("Logoff", TVerb::Get, {}, TResultKind::Boolean,
              [](TKorvane& k, const TRemoteArguments&) { return TRemoteResult(k.Logoff()); });
}

void RegisterStagePayloadMethods(TKorvaneClass& korvane) {
  // A stage payload method: the builder's array, or no object with the error reply.
  for (const TStageDefinition* stage : AllStages()) {
    // The lambda copies the stage pointer because it runs long after this loop has ended; the
    // definitions must therefore live as long as the remote class.
    korvane.Method(std::string(stage->Method), TVerb::Get, {TParamKind::Double}, TResultKind::JsonArray,
                   [stage](TKorvane& k, const TRemoteArguments& a) {
                     return k.Trap(stage->Method, TRemoteResult(), [&] {
                       // Throws when the package is not of the user's companies, so the payload is
                       // not built and the trap answers with the empty result.
                       k.Rights().RequireOwned(stage->Method, TOwnedBy::Package, a.Double(0));
                       return TRemoteResult::WrittenJson(TJsonValue::TKind::Array,
                                                         PayloadBlocks(k.Connection(), *stage, a.Double(0)));
                     });
                   });
  }
}

TRemoteClass KorvaneRemoteClass(std::shared_ptr<TKorvaneDatabase> database) {
  // Created once and captured by the factory, so the instances of all sessions share one cache.
  auto callers = std::make_shared<TCallerCache>();
  TKorvaneClass korvane("TKorvane", [database, callers] { return std::make_shared<TKorvane>(database, callers); });
  RegisterSessionMethods(korvane);
  RegisterCatalogueMethods(korvane);
  RegisterStagePayloadMethods(korvane);
  RegisterDateProcessingMethods(korvane);
  RegisterPackageEditMethods(korvane);
  RegisterPackageClaimMethods(korvane);
  return std::move(korvane).Build();
}

}  // namespace korvane
