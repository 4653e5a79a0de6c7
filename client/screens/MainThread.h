#pragma once
// How worker threads reach the window. The main thread owns every widget; a worker hands it
// work through a screen's gate, queued (Post) or waiting for it (Run). When the screen goes
// away it closes its gate: queued work is dropped and a worker waiting in Run is let go at
// once, so no screen is ever destroyed while a worker waits for the main thread.
//
// Workers are never joined on the main thread: StartWorker's threads, and objects whose
// destructor waits for a thread of their own (DisposeOffMainThread), end on their own, and
// the program waits for all of them once the window is gone (WaitForWorkers).

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvane {

bool IsMainThread();

class TMainThreadGate : public std::enable_shared_from_this<TMainThreadGate> {
public:
  static std::shared_ptr<TMainThreadGate> Create() { return std::shared_ptr<TMainThreadGate>(new TMainThreadGate); }

  // Runs the call on the main thread and waits for it (at once on the main thread). An
  // exception of the call reaches the caller. False when the gate was closed before the
  // call could run: it never runs then.
  bool Run(const std::function<void()>& call);
  // Queues the call to the main thread (also from the main thread: it runs after the
  // current event). Dropped when the gate is closed before it runs.
  void Post(std::function<void()> call);
  // Main thread: refuses every call from now on and lets every waiting worker go.
  void Close();
  bool IsClosed() const;

private:
  struct TJob;
  TMainThreadGate() = default;
  void Execute(const std::shared_ptr<TJob>& job);

  mutable std::mutex FLock;
  bool FClosed = false;
  std::vector<std::shared_ptr<TJob>> FWaiting;
};

// Runs work on a new thread; afterwards finished(error) runs on the main thread through the
// gate (error empty when the work succeeded; dropped when the gate closed meanwhile).
void StartWorker(std::shared_ptr<TMainThreadGate> gate, std::function<void()> work,
                 std::function<void(std::exception_ptr)> finished);

// Destroys the object on a thread of its own: for objects whose destructor waits for their
// worker, which may be waiting for the main thread.
template <class T>
void DisposeOffMainThread(std::unique_ptr<T> object);

// Waits until every worker and every disposal has ended, at most `limit`; true when all did.
// The program calls it after the window is gone, before the application object goes.
bool WaitForWorkers(std::chrono::milliseconds limit = std::chrono::minutes(3));

namespace detail {
void StartDetached(std::function<void()> body);
}

template <class T>
void DisposeOffMainThread(std::unique_ptr<T> object) {
  if (!object) return;
  // The only reference goes to the thread: were one left here, the thread could drop its
  // own first and the object would then go on this thread after all.
  std::shared_ptr<T> held(std::move(object));
  detail::StartDetached([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace korvane
