#pragma once
// A window of posts: up to a number of a per-element stage's posts in flight at once, each
// on a lane (a thread) of its own, their ends taken in the order the posts were started, so
// that what a send shows and logs keeps the elements' order whatever order the answers
// come in. The window halves when the service asks to slow down (429, 503) and grows back
// by one with each post it answered without that, up to its limit. Besides the posts in
// flight, `ahead` more may be started to wait ready: a lane that ends its post takes the
// next at once, without a trip through the thread that starts them (the post itself then
// checks, as it begins, whether it is still to go).

#include "client/sending/TraceabilityApi.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvane {

class TPostWindow {
public:
  using TPost = std::function<TPostOutcome()>;
  // How one post ended: its outcome, or what it threw.
  struct TEnded {
    std::optional<TPostOutcome> Outcome;
    std::exception_ptr Error;
  };

  explicit TPostWindow(std::size_t limit, std::size_t ahead = 0);
  // Waits for the posts in flight; their ends not taken are dropped.
  ~TPostWindow();
  TPostWindow(const TPostWindow&) = delete;
  TPostWindow& operator=(const TPostWindow&) = delete;

  // As many posts as the window holds now (and those that may wait ready) are started
  // and not yet taken.
  bool Full() const;
  // No post is started and not yet taken.
  bool Empty() const;
  std::size_t Width() const;
  // Starts the post on a free lane (the window must not be Full).
  void Start(TPost post);
  // Waits for the end of the oldest post not yet taken (the window must not be Empty), and
  // sizes the window by it.
  TEnded TakeOldest();

private:
  struct TSlot {
    TPost Post;
    bool Done = false;
    TEnded Ended;
  };

  void LaneLoop();
  void Resize(const TEnded& ended);

  const std::size_t FLimit;
  const std::size_t FAhead;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::size_t FWidth;
  std::size_t FRunning = 0;  // posts a lane runs now: never more than FWidth start
  std::deque<std::shared_ptr<TSlot>> FStarted;  // in the order started, until taken
  std::deque<std::shared_ptr<TSlot>> FWaiting;  // started, not yet picked up by a lane
  bool FStop = false;
  std::vector<std::thread> FLanes;
};

}  // namespace korvane
