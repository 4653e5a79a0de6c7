#pragma once
// The listener's threads and its handler slots: the threads run the I/O context's handlers,
// and a request read on one of them is served there while a slot is free. The listener's
// own part, beside its connections (RestConnection.h); nothing else uses it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

// Every connection runs on a strand of the listener's context; the concrete type spares the
// type-erased executor's cost on every operation.
using TStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Threads of the pool beyond the handler slots: they serve I/O whatever the handlers do.
inline constexpr std::size_t IoThreadCount = 2;

// A request read and waiting to be served.
class TServedRequest {
public:
  virtual ~TServedRequest() = default;
  // Runs on the thread holding the request's slot, in the connection's strand.
  virtual void Serve() = 0;
  // Where a waiting request is posted when a slot frees.
  virtual TStrand Executor() = 0;
  // In the connection's strand, once the listener stops: a connection waiting for its next
  // request closes; one with a request under way answers it, with Connection: close.
  virtual void CloseWhenIdle() = 0;
};

// The threads wait for and run the I/O context's handlers; a request is served on the
// thread that read it while a slot is free, so no request is handed to another thread and
// back. At most `slots` handlers run at once.
//
// Threads that poll one context wake one another for every handler, so no more poll than
// the load needs; the others rest. A watchdog looks every tick: when every thread not
// resting has been serving for a whole tick without finishing a request (a handler blocks
// on the database) it calls one in, so I/O goes on late by at most a tick or two; when the
// pollers found work waiting every time they finished some, for more than one connection
// (they are saturated; one busy client alone is not), it lets one more poll, up to one per
// core; when they wait often again, one fewer. There are
// IoThreadCount threads more than slots, so a poller is there even with every slot taken.
// When every slot is taken a request waits in a bounded queue for the next slot; past that,
// Admit refuses it at once.
class TServePool {
public:
  enum class TAdmission { RunNow, Waiting, Refused };

  TServePool(boost::asio::io_context& io, std::size_t slots, std::size_t waiting);
  ~TServePool();
  TServePool(const TServePool&) = delete;
  TServePool& operator=(const TServePool&) = delete;

  void Start();
  // After the I/O context has stopped: wakes the resting threads, waits for every thread
  // (a request being served is finished first) and drops the requests still waiting.
  void Stop();

  // RunNow: the caller holds a slot and serves the request at once through RunHolding;
  // Waiting: it is served when a slot frees; Refused: neither.
  TAdmission Admit(std::shared_ptr<TServedRequest>& request);

  // Serves `request` on the slot the caller holds, then passes the slot to the next waiting
  // request, posted to its own connection.
  void RunHolding(std::shared_ptr<TServedRequest> request);

private:
  static constexpr auto Tick = std::chrono::milliseconds(1);
  static constexpr int IdleTicks = 100;  // the watchdog sleeps after this many ticks without a request
  static constexpr int SaturatedTicks = 2;  // ticks without a wait before one more polls
  static constexpr int RelaxedTicks = 20;   // ticks with waits before one fewer polls
  static constexpr auto SpinTime = std::chrono::microseconds(50);

  void Loop();
  bool PollAWhile();
  static std::ptrdiff_t MostPollers();
  std::ptrdiff_t Polling() const;
  bool AwaitTurn();
  void Watch();
  void CallOne();
  std::shared_ptr<TServedRequest> Release();

  boost::asio::io_context& FIo;
  const std::size_t FSlots;
  const std::size_t FMaxWaiting;
  const std::size_t FThreadCount;
  std::mutex FLock;
  std::condition_variable FCall;
  std::condition_variable FWatchdogWake;
  std::deque<std::shared_ptr<TServedRequest>> FWaiting;
  std::size_t FServing = 0;   // slots taken
  std::size_t FActive = 0;    // threads not resting: polling or serving
  std::size_t FCalls = 0;     // resting threads called in and not yet up
  std::size_t FFinished = 0;  // requests served, for the watchdog to see progress
  std::ptrdiff_t FMaxPolling = 1;
  std::uintptr_t FLastConnection = 0;     // the connection of the last request admitted
  std::size_t FConnectionChanges = 0;     // admitted requests of another connection than the one before
  std::atomic<std::size_t> FWaits = 0;
  bool FWatchdogIdle = false;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  std::thread FWatchdog;
};

}  // namespace korvane
