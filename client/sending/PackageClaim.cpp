/*
 * Holds a package's claim on the server for as long as a send needs it. Take obtains an id and
 * starts the keeper thread, which renews through RenewIfDue; EnsureHeld runs the same check on its
 * caller's thread, and the two share the id, the grant times and the loss reason under one lock. A
 * refusal is final and is kept in FLost, while a renewal without an answer leaves the claim to run
 * on its remaining time. Release stops the keeper before it gives the id back.
 */
#include "client/sending/PackageClaim.h"

#include "client/sending/HostIdentity.h"
#include "client/shell/Messages.h"
#include "platform/rest/RestClient.h"

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

// The server refused the claim: the method's error reply, as opposed to no answer or a busy
// server.
bool IsRefusal(const ERestClientError& error) {
  const auto* reply = dynamic_cast<const ERestError*>(&error);
  return reply && reply->Status() == 500;
}

constexpr int ReleaseTries = 3;
constexpr std::chrono::milliseconds ReleasePause{500};

}  // namespace

TPackageClaim::TPackageClaim(TKorvaneClient& server, std::int64_t package, std::string owner, TWarn warn)
    : FServer(server), FPackage(package), FOwner(std::move(owner)), FWarn(std::move(warn)) {}

TPackageClaim::~TPackageClaim() { StopKeeping(); }

void TPackageClaim::Take() {
  const double package = static_cast<double>(FPackage);
  // Both clocks are read before the request, so the time the answer takes counts against the claim
  // instead of stretching it.
  const auto steady = TSteady::now();
  const auto wall = TWall::now();
  TJsonValue answer = FServer.ClaimPackage(package, FOwner, std::string(), HostName(), ProcessId(), 0);
  if (answer.Get("claim").AsString().empty()) {
    const std::int64_t holder = answer.Get("process").AsInt64();
    // A takeover needs the holder to be on this host, another process and gone; its number then
    // goes along as the last argument, which is otherwise 0.
    if (answer.Get("host").AsString() == HostName() && holder != ProcessId() && !ProcessRuns(holder)) {
      FWarn(MsgReservaRetomada(holder));
      answer = FServer.ClaimPackage(package, FOwner, std::string(), HostName(), ProcessId(), holder);
    }
  }
  if (answer.Get("claim").AsString().empty()) throw EClaimNotHeld(answer.Get("message").AsString());
  {
    std::lock_guard lock(FLock);
    FId = answer.Get("claim").AsString();
    Granted(answer, steady, wall);
    FStop = false;
  }
  FKeeper = std::thread([this] { KeepLoop(); });
}

void TPackageClaim::Granted(const TJsonValue& answer, TSteady::time_point steady, TWall::time_point wall) {
  // At least 3 ms, so that a third of it is never zero. An answer of 60 seconds gives a renewal
  // after 20 s and, with none answered, a refusal to post from 40 s on.
  FLength = std::max(std::chrono::milliseconds(3), std::chrono::milliseconds(answer.Get("seconds").AsInt64() * 1000));
  FAskedSteady = steady;
  FAskedWall = wall;
}

std::chrono::milliseconds TPackageClaim::SinceAsked() const {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return std::max(duration_cast<milliseconds>(TSteady::now() - FAskedSteady),
                  duration_cast<milliseconds>(TWall::now() - FAskedWall));
}

// The lock stays held during the request, so a check made before a post waits for a renewal under
// way and then sees its result.
bool TPackageClaim::RenewIfDue(std::unique_lock<std::mutex>&) {
  if (!FLost.empty() || FId.empty() || SinceAsked() < RenewEvery()) return true;
  const auto steady = TSteady::now();
  const auto wall = TWall::now();
  try {
    Granted(FServer.ClaimPackage(static_cast<double>(FPackage), FOwner, FId, HostName(), ProcessId(), 0), steady,
            wall);
    return true;
  } catch (const ERestClientError& error) {
    if (!IsRefusal(error)) return false;
    FLost = error.what();
    return true;
  }
}

void TPackageClaim::EnsureHeld() {
  std::unique_lock lock(FLock);
  const bool answered = RenewIfDue(lock);
  if (!FLost.empty()) throw EClaimNotHeld(FLost);
  // Unanswered, the claim still holds for what is left of its length; past two thirds of
  // it a post might outlast it.
  if (!answered && SinceAsked() >= 2 * RenewEvery()) {
    throw EClaimNotHeld(MsgReservaNaoRenovada(FPackage));
  }
}

std::string TPackageClaim::Id() const {
  std::lock_guard lock(FLock);
  return FId;
}

void TPackageClaim::KeepLoop() {
  std::unique_lock lock(FLock);
  while (!FStop && FLost.empty()) {
    const auto wait = std::max(std::chrono::milliseconds(1), RenewEvery() - SinceAsked());
    if (FChanged.wait_for(lock, wait, [this] { return FStop; })) return;
    RenewIfDue(lock);
  }
}

void TPackageClaim::StopKeeping() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  if (FKeeper.joinable()) FKeeper.join();
}

void TPackageClaim::Release() {
  // The keeper has to end first, or it could still renew the id being released.
  StopKeeping();
  // Emptying the id makes a second call do nothing.
  const std::string claim = std::exchange(FId, std::string());
  if (claim.empty()) return;
  std::string failure;
  for (int attempt = 0; attempt < ReleaseTries; ++attempt) {
    // Waits 500 ms before the second try and 1000 ms before the third.
    if (attempt > 0) std::this_thread::sleep_for(ReleasePause * attempt);
    try {
      if (!FServer.ReleasePackage(static_cast<double>(FPackage), claim)) FWarn(std::string(MsgReservaDeOutroEnvio));
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  FWarn(MsgReservaNaoLiberada(failure, std::chrono::duration_cast<std::chrono::seconds>(FLength).count()));
}

}  // namespace korvane
