#include "platform/rest/ServePool.h"

#include "platform/common/ProcessResources.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

namespace korvane {

TServePool::TServePool(boost::asio::io_context& io, std::size_t slots, std::size_t waiting)
    : FIo(io), FSlots(slots), FMaxWaiting(waiting), FThreadCount(slots + IoThreadCount) {}

TServePool::~TServePool() { Stop(); }

void TServePool::Start() {
  FActive = FThreadCount;
  for (std::size_t i = 0; i < FThreadCount; ++i) FThreads.emplace_back([this] { Loop(); });
  FWatchdog = std::thread([this] { Watch(); });
}

void TServePool::Stop() {
  std::deque<std::shared_ptr<TServedRequest>> dropped;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    dropped.swap(FWaiting);
  }
  FCall.notify_all();
  FWatchdogWake.notify_all();
  for (auto& thread : FThreads)
    if (thread.joinable()) thread.join();
  if (FWatchdog.joinable()) FWatchdog.join();
}

TServePool::TAdmission TServePool::Admit(std::shared_ptr<TServedRequest>& request) {
  std::lock_guard lock(FLock);
  if (FStopping) return TAdmission::Refused;
  if (FServing < FSlots) {
    ++FServing;
    const auto connection = reinterpret_cast<std::uintptr_t>(request.get());
    if (connection != FLastConnection) ++FConnectionChanges;
    FLastConnection = connection;
    if (FWatchdogIdle) FWatchdogWake.notify_one();
    return TAdmission::RunNow;
  }
  if (FWaiting.size() >= FMaxWaiting) return TAdmission::Refused;
  FWaiting.push_back(std::move(request));
  return TAdmission::Waiting;
}

void TServePool::RunHolding(std::shared_ptr<TServedRequest> request) {
  request->Serve();
  request.reset();  // the connection is released before the slot
  if (auto next = Release()) {
    auto executor = next->Executor();
    boost::asio::post(executor, [this, next = std::move(next)]() mutable { RunHolding(std::move(next)); });
  }
}

// A thread that finds nothing ready counts a wait before it blocks: how the watchdog
// tells busy pollers from saturated ones.
void TServePool::Loop() {
  while (AwaitTurn()) {
    if (FIo.poll_one() == 0 && !FIo.stopped()) {
      FWaits.fetch_add(1, std::memory_order_relaxed);
      if (!PollAWhile()) FIo.run_one();
    }
    if (FIo.stopped()) return;
  }
}

// Looks for ready work a little longer before blocking: a caller's next request often
// comes within microseconds of its reply, and a core that went to sleep (on a virtual
// machine, a halted virtual CPU) takes longer than that to wake. On a single core the
// work could only come from the thread the spin keeps waiting. True when work was run.
bool TServePool::PollAWhile() {
  if (UsableCoreCount() < 2) return false;
  const auto until = std::chrono::steady_clock::now() + SpinTime;
  while (std::chrono::steady_clock::now() < until) {
    if (FIo.stopped()) return false;
    if (FIo.poll_one() > 0) return true;
    std::this_thread::yield();
  }
  return false;
}

std::ptrdiff_t TServePool::MostPollers() {
  return std::max<std::ptrdiff_t>(IoThreadCount, UsableCoreCount());
}

std::ptrdiff_t TServePool::Polling() const {
  return static_cast<std::ptrdiff_t>(FActive) - static_cast<std::ptrdiff_t>(FServing);
}

// False when the pool stops.
bool TServePool::AwaitTurn() {
  std::unique_lock lock(FLock);
  if (FStopping) return false;
  if (Polling() <= FMaxPolling) return true;
  --FActive;
  FCall.wait(lock, [this] { return FStopping || FCalls > 0; });
  if (FStopping) return false;
  --FCalls;
  return true;
}

void TServePool::Watch() {
  std::unique_lock lock(FLock);
  std::size_t lastFinished = FFinished;
  std::size_t lastConnectionChanges = FConnectionChanges;
  int idleTicks = 0;
  int saturatedTicks = 0;
  int relaxedTicks = 0;
  while (!FStopping) {
    if (idleTicks >= IdleTicks) {
      FWatchdogIdle = true;
      FWatchdogWake.wait(lock, [this] { return FStopping || FServing > 0; });
      FWatchdogIdle = false;
      idleTicks = 0;
    } else {
      FWatchdogWake.wait_for(lock, Tick);
    }
    const bool progressed = FFinished != lastFinished;
    lastFinished = FFinished;
    const bool waited = FWaits.exchange(0, std::memory_order_relaxed) > 0;
    const bool severalConnections = FConnectionChanges != lastConnectionChanges;
    lastConnectionChanges = FConnectionChanges;
    idleTicks = FServing == 0 && !progressed ? idleTicks + 1 : 0;
    saturatedTicks = progressed && !waited && severalConnections ? saturatedTicks + 1 : 0;
    relaxedTicks = waited ? relaxedTicks + 1 : 0;
    if (FServing > 0 && !progressed && Polling() < 1) {
      CallOne();
    } else if (saturatedTicks >= SaturatedTicks && FMaxPolling < MostPollers()) {
      ++FMaxPolling;
      saturatedTicks = 0;
      if (Polling() < FMaxPolling) CallOne();
    } else if (relaxedTicks >= RelaxedTicks && FMaxPolling > 1) {
      --FMaxPolling;
      relaxedTicks = 0;
    }
  }
}

// Called with the lock held.
void TServePool::CallOne() {
  if (FActive >= FThreadCount) return;
  ++FActive;
  ++FCalls;
  FCall.notify_one();
}

std::shared_ptr<TServedRequest> TServePool::Release() {
  std::lock_guard lock(FLock);
  ++FFinished;
  if (!FStopping && !FWaiting.empty()) {
    auto next = std::move(FWaiting.front());
    FWaiting.pop_front();
    return next;
  }
  --FServing;
  return nullptr;
}

}  // namespace korvane
