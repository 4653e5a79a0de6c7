#pragma once
// The in-memory tables of the pending-packages screen: the package lists and rows it
// shows, and the single-row tables through which a send writes the package row and the
// send log back. Each updatable table sends its change to the server as soon as a row is
// posted. Non-visual: the screen owns one, and the unattended run's sender makes one of its
// own.

#include "client/shell/ClientModule.Korvane.h"
#include "platform/data/MemTable.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace korvane {

class TPacotesPendentesData {
public:
  explicit TPacotesPendentesData(TClientModuleKorvane& module);
  TPacotesPendentesData(const TPacotesPendentesData&) = delete;
  TPacotesPendentesData& operator=(const TPacotesPendentesData&) = delete;

  TClientModuleKorvane& Module() { return FModule; }

  TMemTable tPacotesPendentes{"tPacotesPendentes"};
  TMemTable tPacotePendente{"tPacotePendente"};
  TMemTable tPacoteDetalhes{"tPacoteDetalhes"};
  TMemTable tLogEnvio{"tLogEnvio"};
  TMemTable tSeqLogEnvio{"tSeqLogEnvio"};

  // While a send holds its package's claim, what the tables post is written with it
  // (ApplyClaimedChanges), so that a send that lost its claim writes nothing; an empty
  // claim writes as ApplyChanges does.
  void SetClaim(std::int64_t package, std::string claim);

private:
  void ApplyPosted(TMemTable& table);

  TClientModuleKorvane& FModule;
  std::mutex FClaimLock;
  std::int64_t FClaimedPackage = 0;
  std::string FClaim;
};

}  // namespace korvane
