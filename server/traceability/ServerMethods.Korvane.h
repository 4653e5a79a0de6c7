#pragma once
// TKorvane, the remote class of the traceability data service: one instance per remote
// session. This module holds what every method of the class shares: the database session
// (the caller's e-mail looked up in the users table, then a login as that user's database
// user with the caller's password), the one error trap that turns an error into the 500
// reply, and the small methods GetServerVersion, GetEmpresaDefault, GetSequence and Logoff.
//
// Database connections come from the process's bounded pool and go back to it when the
// method that needed one returns. The instance keeps only the login it made, so a session
// that stays idle for its 20 minutes holds no database connection. Every login goes
// through the process's login throttle. Logoff ends the session: its credentials are
// wiped and its identifier is refused from then on.
//
// Methods that take a company, a package or a row of a package work only on the
// companies of the session's user (CompanyRights.h).
//
// Other modules add their methods through a registration function called from
// KorvaneRemoteClass (ServerMethods.Korvane.cpp). A method body runs inside Trap():
//
//   std::optional<TDataSetList> TKorvane::PacotesPendentes(double empresaId) {
//     return Trap("PacotesPendentes", std::optional<TDataSetList>{}, [&] {
//       ... Connection() ...   // logs in when needed; valid until the method returns
//     });
//   }

#include "KorvaneVersion.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetList.h"
#include "platform/db/ConnectionPool.h"
#include "platform/db/DbSettings.h"
#include "platform/db/Query.h"
#include "platform/rest/RemoteClass.h"
#include "server/common/Messages.h"
#include "server/common/RemoteCall.h"
#include "server/common/ServerDatabase.h"
#include "server/traceability/CallerCache.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// The user the data connection is logged in for: the session's e-mail, the database user
// of its users-table row, and that row's default company (none when NULL).
struct TKorvaneUser {
  std::string Email;
  std::string DbUser;
  std::optional<std::int64_t> EmpresaDefault;
};

class TCompanyRights;

// How the error trap answers besides the defaults.
struct TTrapReply {
  std::string ContentType = "application/json; charset=utf-8";
  bool RollBack = false;  // roll the data connection's transaction back first
};

// tUsers: the users table as the users connection reads it.
const TQuery& UsersQuery();

class TKorvane {
public:
  static constexpr std::string_view FMsgLoginError = server_messages::LoginError;
  static constexpr std::string_view FFormatoPeso = "0.00";

  // `callers` is shared by every instance of the process (KorvaneRemoteClass).
  explicit TKorvane(std::shared_ptr<TKorvaneDatabase> database,
                    std::shared_ptr<TCallerCache> callers = std::make_shared<TCallerCache>());
  ~TKorvane();
  TKorvane(const TKorvane&) = delete;
  TKorvane& operator=(const TKorvane&) = delete;

  // KorvaneServerVersion (the project version, KorvaneVersion.h); touches no database.
  std::string GetServerVersion() const { return std::string(KorvaneServerVersion); }
  // The EMPRESA_DEFAULT of the users-table row current after the login (NULL gives 0);
  // -1 with the error reply when the e-mail is unknown or the login fails.
  std::int64_t GetEmpresaDefault(const std::string& username);
  // The sequence's next value as dataset "tSequence" with one field ID. A name that is
  // not a plain, optionally schema-qualified name is refused before any SQL is built.
  std::optional<TDataSetList> GetSequence(const std::string& sequence);
  // False outside a remote session; otherwise ends the session (its credentials wiped, its
  // identifier refused from then on), forgets the login and answers true.
  bool Logoff();

  // The one error trap of every method (except GetServerVersion and Logoff): runs the body
  // and, when it raises an error derived from std::exception, leaves the 500 error reply
  // "Server App Error (<method>)" with the error's message in this thread's invocation
  // metadata and answers `noResult`. Any other thrown object passes through. A database
  // connection taken during the body goes back to the pool when the trap returns.
  template <class TResult, class TBody>
  TResult Trap(std::string_view method, TResult noResult, TBody&& body, const TTrapReply& reply = {}) {
    TCallScope scope(*this);
    try {
      return std::forward<TBody>(body)();
    } catch (const std::exception& error) {
      HandleError(method, error, reply);
      return noResult;
    }
  }
  // For bodies without a result (ApplyChanges).
  template <class TBody>
  void TrapVoid(std::string_view method, TBody&& body, const TTrapReply& reply = {}) {
    Trap(method, 0, [&] {
      std::forward<TBody>(body)();
      return 0;
    }, reply);
  }

  // The data connection, logged in from the session's credentials when not yet logged in
  // (role and language parameters set after a fresh login), through the login throttle.
  // Valid until the current trapped method returns. Throws the login error
  // (ELoginDenied: FMsgLoginError or the database's text).
  TDbConnection& Connection();
  // The user of the current login; logs in first when needed.
  const TKorvaneUser& User();
  // The companies this user may work on (CompanyRights.h); read once per call.
  TCompanyRights& Rights() { return *FRights; }
  // The connect alias of the current login ("" when not logged in).
  std::string DatabaseAlias() const { return FLogin ? FLogin->Alias : std::string(); }
  TKorvaneDatabase& Database() { return *FDatabase; }
  // The users rows and companies read by recent calls, and how long one serves.
  TCallerCache& Callers() { return *FCallers; }
  std::chrono::seconds CallerCacheLifetime() { return FDatabase->Settings().Reverify; }

private:
  // Returns the pool handle of the current call when the outermost trap ends.
  class TCallScope {
  public:
    explicit TCallScope(TKorvane& owner) : FOwner(owner) { ++FOwner.FCallDepth; }
    ~TCallScope() {
      if (--FOwner.FCallDepth == 0) FOwner.EndCall();
    }
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

  private:
    TKorvane& FOwner;
  };

  void DataModuleCreate();
  void ResetConnection();
  // The login the session's credentials give: the users-table row of its "username"
  // (exact case) and its "password". Throws FMsgLoginError when there is no such row.
  TDbLogin FDConnectionBeforeConnect();
  // Role statement and language block after a fresh login; an error there becomes the
  // "FDConnectionAfterConnect" error reply and the call goes on.
  void FDConnectionAfterConnect(TDbConnection& connection);
  // tUsers' row of the e-mail (exact case), read once per instance and e-mail with the
  // server's own account unless a recent call read it (CallerCache.h); nullptr when the
  // table has none.
  const TDataSet* FindUser(std::string_view email);
  void HandleError(std::string_view method, const std::exception& error, const TTrapReply& reply);
  void EndCall();

  std::shared_ptr<TKorvaneDatabase> FDatabase;
  std::shared_ptr<TCallerCache> FCallers;
  std::unique_ptr<TCompanyRights> FRights;
  std::map<std::string, TDataSet, std::less<>> FUsers;  // by e-mail: its row, or none
  const TDataSet* FUsersRow = nullptr;                   // tUsers' current row
  std::optional<TDbLogin> FLogin;        // set while "logged in"
  TKorvaneUser FUser;                    // whom FLogin is for
  TConnectionPool::THandle FConnection;  // only during a call
  bool FDiscardConnection = false;       // the after-login steps failed on it
  int FCallDepth = 0;
};

using TKorvaneClass = TRemoteClassOf<TKorvane>;

// Method registrations, one per module of TKorvane.
void RegisterSessionMethods(TKorvaneClass& korvane);         // ServerMethods.Korvane.cpp
void RegisterStagePayloadMethods(TKorvaneClass& korvane);    // ServerMethods.Korvane.cpp
void RegisterCatalogueMethods(TKorvaneClass& korvane);       // Catalogue.cpp
void RegisterDateProcessingMethods(TKorvaneClass& korvane);  // DateProcessing.cpp
void RegisterPackageEditMethods(TKorvaneClass& korvane);     // PackageEdits.cpp
void RegisterPackageClaimMethods(TKorvaneClass& korvane);    // PackageClaims.cpp

// The remote class TKorvane with every module's methods, its instances sharing `database`.
TRemoteClass KorvaneRemoteClass(std::shared_ptr<TKorvaneDatabase> database);

}  // namespace korvane
