/*
 * Carries calls from other threads to the main thread and counts the workers still running. Run
 * queues a job and blocks its caller until the job has run or Close has abandoned it, while Post
 * queues and returns. Job states, the waiting list and the closed flag are guarded by FLock.
 * StartWorker runs its work on a detached thread and posts the outcome through the gate.
 */
#include "client/screens/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace korvane {

namespace {

// The threads started here that have not ended yet.
struct TLiveWorkers {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};

TLiveWorkers& LiveWorkers() {
  static TLiveWorkers workers;
  return workers;
}

}  // namespace

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// State goes from Waiting to Running to Done, or from Waiting to Abandoned, and changes only under
// the gate's lock.
struct TMainThreadGate::TJob {
  enum class TState { Waiting, Running, Done, Abandoned };
  std::function<void()> Call;
  TState State = TState::Waiting;
  std::exception_ptr Error;
  std::condition_variable Changed;
};

bool TMainThreadGate::Run(const std::function<void()>& call) {
  // The main thread calls directly: waiting for a queued job would block the very thread that has
  // to run it.
  if (IsMainThread()) {
    if (IsClosed()) return false;
    call();
    return true;
  }
  auto job = std::make_shared<TJob>();
  job->Call = call;
  {
    std::lock_guard lock(FLock);
    // Checked under the same lock as the push, so Close cannot slip in between and miss the job.
    if (FClosed) return false;
    FWaiting.push_back(job);
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [self = shared_from_this(), job] { self->Execute(job); }, Qt::QueuedConnection);
  std::unique_lock lock(FLock);
  // Running does not end the wait: a call that has begun may use the caller's locals, so the
  // caller stays even if the gate closes meanwhile.
  job->Changed.wait(lock, [&] { return job->State == TJob::TState::Done || job->State == TJob::TState::Abandoned; });
  if (job->State == TJob::TState::Abandoned) return false;
  if (job->Error) std::rethrow_exception(job->Error);
  return true;
}

void TMainThreadGate::Execute(const std::shared_ptr<TJob>& job) {
  {
    std::lock_guard lock(FLock);
    // An abandoned job's caller has already returned, and what the call captured by reference may
    // be gone.
    if (job->State != TJob::TState::Waiting) return;
    job->State = TJob::TState::Running;
    FWaiting.erase(std::remove(FWaiting.begin(), FWaiting.end(), job), FWaiting.end());
  }
  std::exception_ptr error;
  try {
    // Runs without the lock, because the call may use this gate again and would deadlock.
    job->Call();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(FLock);
  job->Error = error;
  job->State = TJob::TState::Done;
  job->Changed.notify_all();
}

void TMainThreadGate::Post(std::function<void()> call) {
  if (IsClosed()) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self = shared_from_this(), call = std::move(call)] {
        // Checked again, since the gate may have closed while the call was queued.
        if (!self->IsClosed()) call();
      },
      Qt::QueuedConnection);
}

void TMainThreadGate::Close() {
  std::lock_guard lock(FLock);
  FClosed = true;
  for (const auto& job : FWaiting) {
    job->State = TJob::TState::Abandoned;
    job->Changed.notify_all();
  }
  FWaiting.clear();
}

bool TMainThreadGate::IsClosed() const {
  std::lock_guard lock(FLock);
  return FClosed;
}

namespace detail {

void StartDetached(std::function<void()> body) {
  TLiveWorkers& workers = LiveWorkers();
  {
    std::lock_guard lock(workers.Lock);
    // Counted before the thread starts, so a WaitForWorkers right after this call already sees it.
    ++workers.Count;
  }
  std::thread([body = std::move(body)]() mutable {
    body();
    body = nullptr;  // whatever the body held goes before the count drops
    TLiveWorkers& live = LiveWorkers();
    std::lock_guard lock(live.Lock);
    --live.Count;
    live.Ended.notify_all();
  }).detach();
}

}  // namespace detail

void StartWorker(std::shared_ptr<TMainThreadGate> gate, std::function<void()> work,
                 std::function<void(std::exception_ptr)> finished) {
  detail::StartDetached([gate = std::move(gate), work = std::move(work), finished = std::move(finished)] {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // error is null on success. After Close, finished is not called.
    if (finished) gate->Post([finished, error] { finished(error); });
  });
}

// Returns false if workers remain at the limit. Called on the main thread, it keeps jobs queued by
// Run from executing, so a worker waiting on an open gate cannot end meanwhile.
bool WaitForWorkers(std::chrono::milliseconds limit) {
  TLiveWorkers& workers = LiveWorkers();
  std::unique_lock lock(workers.Lock);
  return workers.Ended.wait_for(lock, limit, [&] { return workers.Count == 0; });
}

}  // namespace korvane
