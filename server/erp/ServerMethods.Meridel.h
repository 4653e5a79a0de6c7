#pragma once
// TMeridel, the remote class of the ERP common services: one instance per remote session.
// It logs a database user in for the session, reads the database server's date and time,
// hands out sequence values, lists the companies the user may work with, lists the
// server's printers, relays print jobs to the print server and stores notifications.
//
// Unlike TKorvane its methods trap no errors: an error reaches the protocol's own 500
// reply. Two methods leave their own reply instead: DoPrintServer ("Server App Error (Do
// Print)") and updateNotificacao (the reply object under status 500).
//
// The data connection logs in with the session's "database", "username" and "password"
// (LoginMeridel and LoginMeridelDesktop write them; before that the session holds the
// HTTP credentials and no database), through the process's login throttle, then runs the
// role statement and the language block. Connections come from the process's bounded
// pool and go back to it when the method returns. The methods that touch no database
// (printers, print relay, SetEmpresa) still answer only a session that logged in.

#include "platform/data/DataSet.h"
#include "platform/data/DataSetList.h"
#include "platform/db/ConnectionPool.h"
#include "platform/json/JsonValue.h"
#include "platform/rest/RemoteClass.h"
#include "server/common/ServerDatabase.h"
#include "server/erp/RegionalFormat.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class TMeridel {
public:
  explicit TMeridel(std::shared_ptr<TKorvaneDatabase> database);
  ~TMeridel();
  TMeridel(const TMeridel&) = delete;
  TMeridel& operator=(const TMeridel&) = delete;

  // Session login: the alias from config.ini's [Server] Database ("" when the file or
  // the key is missing), or the one given; the database checks the password now.
  void LoginMeridel(const std::string& username, const std::string& password);
  void LoginMeridelDesktop(const std::string& username, const std::string& password, const std::string& database);

  // The sequence's next value. A name that is not a plain, optionally schema-qualified,
  // sequence name is refused before any SQL is built.
  double NextVal(const std::string& sequenceName);

  // The database server's date, and its date and time, in the regional form.
  std::string GetDate();
  std::string GetTimeStamp();
  std::string ServerDate() { return GetDate(); }
  std::string ServerTimestamp() { return GetTimeStamp(); }

  // qEmpresa, run now, under the key "qEmpresa"; the query kept open by Empresas is closed.
  TDataSetList GetEmpresa();
  // qEmpresa as a JSON array (DataSetToJsonArray), null when there are no rows. The
  // query stays open: later calls answer the same rows until GetEmpresa or a login.
  TJsonValue Empresas();
  void SetEmpresa(const std::string& codigoEmpresa);

  // The names of the server machine's printers, each followed by CR LF.
  std::string GetPrinters();
  // Posts the job to the session's print server; always "", with the "Do Print" error
  // reply when the print server cannot be reached or does not accept the job.
  std::string DoPrintServer(const TJsonValue& jsonPrint);
  // Stores a notification and its attachment in one transaction (Notificacao.cpp).
  TJsonValue updateNotificacao(const TJsonValue& mensagem);

  // Returns the data connection to the pool when a remote call ends.
  class TCallScope {
  public:
    explicit TCallScope(TMeridel& owner) : FOwner(owner) {}
    ~TCallScope() { FOwner.FConnection.Release(); }
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

  private:
    TMeridel& FOwner;
  };

private:
  // The data connection of this call, logged in (role and language block after a fresh
  // login) when not yet open. Throws the login's or the after-login steps' error.
  TDbConnection& Connection();
  // Refuses a session in which no LoginMeridel or LoginMeridelDesktop succeeded.
  void RequireLogin() const;
  TDbLogin FDConnectionBeforeConnect() const;
  void FDConnectionAfterConnect(TDbConnection& connection);
  void Login(const std::string& username, const std::string& password, const std::string& database);
  // The database server's current date and time, to the second.
  TDateTime ServerDateTime();
  const TRegionalFormat& Regional();
  // updateNotificacao's steps (Notificacao.cpp).
  std::int64_t StoreNotificacao(const TJsonValue& mensagem);

  std::shared_ptr<TKorvaneDatabase> FDatabase;
  TConnectionPool::THandle FConnection;  // only during a call
  bool FLoggedIn = false;                 // a login method of this session succeeded
  std::optional<TDataSet> FEmpresa;      // qEmpresa while open
  std::optional<TRegionalFormat> FRegional;
};

using TMeridelClass = TRemoteClassOf<TMeridel>;

// The remote class TMeridel, its instances sharing `database`.
TRemoteClass MeridelRemoteClass(std::shared_ptr<TKorvaneDatabase> database);

}  // namespace korvane
