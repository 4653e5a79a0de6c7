#pragma once
// The claim a send holds on its package while it posts (TKorvane.ClaimPackage): taken
// before the first post, kept alive by a thread of its own at a third of the length the
// server gives it, checked before every post, released at the end. The server judges it by
// the database's clock and refuses every write of a send whose claim is gone; this side
// makes sure such a send also posts nothing more: a process that was paused, or a machine
// that slept, past its claim finds out before its next post.

#include "client/shell/ClientClasses.Korvane.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvane {

// The package is held by another send, or this send's claim is no longer held (or could
// not be renewed in time): the send must stop before its next post. The message, in
// Portuguese, says why.
class EClaimNotHeld : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TPackageClaim {
public:
  using TWarn = std::function<void(const std::string&)>;

  // `owner` is the name other senders are shown; warnings go to `warn`.
  TPackageClaim(TKorvaneClient& server, std::int64_t package, std::string owner, TWarn warn);
  // Stops keeping the claim (it is not released: see Release).
  ~TPackageClaim();
  TPackageClaim(const TPackageClaim&) = delete;
  TPackageClaim& operator=(const TPackageClaim&) = delete;

  // Takes the claim and starts keeping it. A claim left by a process of this machine that
  // is gone is taken over at once. Throws EClaimNotHeld with the server's message when
  // another send holds the package.
  void Take();
  // Throws EClaimNotHeld when the claim is no longer held. When a third of its length has
  // passed since its last renewal was asked (by the steady or the wall clock, whichever
  // moved more: a paused process or a sleeping machine), renews it first.
  void EnsureHeld();
  std::string Id() const;
  // Stops keeping the claim and releases it; a release that fails is tried again a few
  // times, then left with a warning (the next send from this machine takes the claim over,
  // or it lapses).
  void Release();

private:
  using TSteady = std::chrono::steady_clock;
  using TWall = std::chrono::system_clock;

  void KeepLoop();
  // With FLock held: renews when due; false when the renewal did not answer (the claim may
  // still hold).
  bool RenewIfDue(std::unique_lock<std::mutex>& lock);
  std::chrono::milliseconds SinceAsked() const;
  std::chrono::milliseconds RenewEvery() const { return FLength / 3; }
  void Granted(const TJsonValue& answer, TSteady::time_point steady, TWall::time_point wall);
  void StopKeeping();

  TKorvaneClient& FServer;
  const std::int64_t FPackage;
  const std::string FOwner;
  TWarn FWarn;

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::string FId;                          // empty until taken, and once released
  std::chrono::milliseconds FLength{60000};  // as the server gives it
  TSteady::time_point FAskedSteady;          // when the last renewal that held was asked
  TWall::time_point FAskedWall;
  std::string FLost;                        // why the claim is no longer held
  bool FStop = false;
  std::thread FKeeper;
};

}  // namespace korvane
