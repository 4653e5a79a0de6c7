#pragma once
// The client's one connection to the application server, with its proxy (CRMClient) and
// the two helpers that move data between the server and memory tables. Whoever logs on
// fills the connection's settings; logging off clears them. The connection serves one call
// at a time, so the module may be shared by every thread of the client.

#include "client/shell/ClientClasses.Korvane.h"
#include "platform/data/DataSetList.h"
#include "platform/data/MemTable.h"
#include "platform/rest/RestClient.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace korvane {

// The script path of a server published under it; developer mode leaves it out.
inline constexpr std::string_view KorvaneServerUrlPath = "KorvaneServer.dll";

// What a logon fills in, as typed or configured (text is trimmed when it is used).
struct TServerLogon {
  std::string Servidor;
  std::int32_t Porta = 0;
  std::string Usuario;
  std::string Senha;
  bool SSL = false;
  bool DevMode = false;
};

class TClientModuleKorvane {
public:
  // httpOptions: whom HTTPS trusts (the system's store by default) and the time-outs.
  explicit TClientModuleKorvane(THttpClientOptions httpOptions = {});
  TClientModuleKorvane(const TClientModuleKorvane&) = delete;
  TClientModuleKorvane& operator=(const TClientModuleKorvane&) = delete;

  // Drops the connection and fills it for the logon: host, user name and password trimmed;
  // "https" when SSL; the URL path "KorvaneServer.dll" unless in developer mode.
  void SetLogonSettings(const TServerLogon& logon);
  // After the server's Logoff: connection "close", host and credentials empty, port 0,
  // connection dropped. Calls fail until the next logon.
  void ClearLogonSettings();
  // The settings last given to the connection; never waits for a call that is under way.
  TRestConnectionSettings ConnectionSettings() const;
  // Whom HTTPS trusts and the time-outs, from the next logon on (set once at start-up,
  // before any call).
  void SetHttpOptions(THttpClientOptions httpOptions);

  // The proxy of TKorvane, made on first use.
  TKorvaneClient& CRMClient();

  // Ends the logged-on session on a connection of its own that waits at most `limit` for
  // each step, so a call still waiting on this module's connection holds nothing up: the
  // connection test, then Logoff (also after a failed test). True when the server answered
  // Logoff with true; the module's settings are left as they are. Throws what Logoff throws.
  bool EndSession(std::chrono::seconds limit);
  // From another thread: ends the call under way on the module's connection at once (it
  // fails with no answer and is not sent again); see TRestClient::AbortCall.
  void AbortCall();

  // Replaces the table's rows with the dataset stored under AName, or the first dataset
  // when AName is empty, and opens it on its first row. Throws EDataError when the list has
  // no such dataset (the table is then closed).
  void LoadTable(TMemTable& Table, const TDataSetList& ADataSetList, std::string_view AName = {});
  // Sends the table's pending changes under the table's name and, once the server has
  // applied them, commits them in the table. No request without pending changes; when the
  // call fails the changes stay pending and the error goes to the caller.
  void ApplyChanges(TMemTable& Table);
  // The same for a send that holds the package's claim: the server writes the changes only
  // while the claim is still the package's.
  void ApplyClaimedChanges(TMemTable& Table, double IdTbApuracao, const std::string& claim);

private:
  void ApplySettings(TRestConnectionSettings settings);

  mutable std::mutex FSettingsLock;
  TRestConnectionSettings FSettings;
  TRestClient FConnection;
  THttpClientOptions FHttpOptions;
  std::once_flag FKorvaneClientCreated;
  std::unique_ptr<TKorvaneClient> FKorvaneClient;
};

// The client accepts only the server version it was built with: throws ERestClientError
// "Versão do servidor de aplicação (…) não é compatível com esse App (…)" for any other text.
void CheckServerVersion(const std::string& version);

// The process's one module, created on first use and kept until the process ends.
TClientModuleKorvane& ClientModuleKorvane();

}  // namespace korvane
