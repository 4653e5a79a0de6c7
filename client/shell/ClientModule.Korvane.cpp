/*
 * Keeps two copies of the connection settings: FSettings for readers and the one handed to
 * FConnection. A logon or a clearing builds a whole settings object and passes it to
 * ApplySettings, which updates both. CRMClient puts the proxy over FConnection, and the two apply
 * methods send table deltas through it. EndSession works on a local connection built from the
 * stored copy.
 */
#include "client/shell/ClientModule.Korvane.h"

#include "KorvaneVersion.h"

#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/data/DeltaList.h"

namespace korvane {

TClientModuleKorvane::TClientModuleKorvane(THttpClientOptions httpOptions) : FHttpOptions(std::move(httpOptions)) {
  TRestConnectionSettings settings;
  settings.Http = FHttpOptions;
  ApplySettings(std::move(settings));
}

// The lock covers the FSettings copy alone and is released before SetSettings. Holding it across
// that call would make readers of ConnectionSettings wait for the connection.
void TClientModuleKorvane::ApplySettings(TRestConnectionSettings settings) {
  {
    std::lock_guard lock(FSettingsLock);
    FSettings = settings;
  }
  FConnection.SetSettings(std::move(settings));
}

TRestConnectionSettings TClientModuleKorvane::ConnectionSettings() const {
  std::lock_guard lock(FSettingsLock);
  return FSettings;
}

void TClientModuleKorvane::SetLogonSettings(const TServerLogon& logon) {
  TRestConnectionSettings settings;
  settings.Host = Trim(logon.Servidor);
  settings.Port = logon.Porta;
  settings.UserName = Trim(logon.Usuario);
  settings.Password = Trim(logon.Senha);
  settings.Protocol = logon.SSL ? TRestProtocol::Https : TRestProtocol::Http;
  settings.UrlPath = logon.DevMode ? std::string() : std::string(KorvaneServerUrlPath);
  settings.Http = FHttpOptions;
  ApplySettings(std::move(settings));
}

void TClientModuleKorvane::SetHttpOptions(THttpClientOptions httpOptions) { FHttpOptions = std::move(httpOptions); }

void TClientModuleKorvane::ClearLogonSettings() {
  // Starts from the present settings, so the protocol, URL path and time-outs survive the
  // clearing.
  TRestConnectionSettings settings = ConnectionSettings();
  settings.Http.KeepAlive = false;
  settings.Host.clear();
  settings.Port = 0;
  settings.UserName.clear();
  settings.Password.clear();
  ApplySettings(std::move(settings));
}

TKorvaneClient& TClientModuleKorvane::CRMClient() {
  // If the construction throws, the once_flag stays unset and the next call tries again.
  std::call_once(FKorvaneClientCreated, [this] { FKorvaneClient = std::make_unique<TKorvaneClient>(FConnection); });
  return *FKorvaneClient;
}

bool TClientModuleKorvane::EndSession(std::chrono::seconds limit) {
  TRestConnectionSettings settings = ConnectionSettings();
  settings.Http.KeepAlive = false;
  // Connecting, reading and writing each get the full limit, so 5 seconds here does not bound the
  // whole method to 5 seconds.
  settings.Http.ConnectTimeout = settings.Http.ReadTimeout = settings.Http.WriteTimeout = limit;
  TRestClient connection(std::move(settings));
  TKorvaneClient server(connection);
  try {
    server.GetServerVersion();  // the connection test; a failure does not stop the Logoff
  } catch (const std::exception&) {
  }
  return server.Logoff();
}

void TClientModuleKorvane::AbortCall() { FConnection.AbortCall(); }

void TClientModuleKorvane::LoadTable(TMemTable& Table, const TDataSetList& ADataSetList, std::string_view AName) {
  Table.Close();
  Table.LoadFrom(AName.empty() ? ADataSetList.First() : ADataSetList.FindOrThrow(AName));
}

void TClientModuleKorvane::ApplyChanges(TMemTable& Table) {
  if (!Table.UpdatesPending()) return;
  TDeltaList deltas;
  deltas.Add(Table.Name(), Table.GetDelta());
  CRMClient().ApplyChanges(std::move(deltas));
  // Must follow the call: an exception above skips this line, which keeps the delta pending for
  // another try.
  Table.CommitUpdates();
}

void TClientModuleKorvane::ApplyClaimedChanges(TMemTable& Table, double IdTbApuracao, const std::string& claim) {
  if (!Table.UpdatesPending()) return;
  TDeltaList deltas;
  deltas.Add(Table.Name(), Table.GetDelta());
  CRMClient().ApplyClaimedChanges(IdTbApuracao, claim, std::move(deltas));
  Table.CommitUpdates();
}

void CheckServerVersion(const std::string& version) {
  // Compares the exact text, so "1.2" and "1.2.0" count as different versions.
  if (version != KorvaneServerVersion)
    throw ERestClientError(MsgVersaoIncompativel(version, KorvaneServerVersion));
}

TClientModuleKorvane& ClientModuleKorvane() {
  static TClientModuleKorvane instance;
  return instance;
}

}  // namespace korvane
