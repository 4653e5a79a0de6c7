#include "client/sending/PostWindow.h"

#include <algorithm>
#include <stdexcept>

namespace korvane {

TPostWindow::TPostWindow(std::size_t limit, std::size_t ahead)
    : FLimit(std::max<std::size_t>(1, limit)), FAhead(ahead), FWidth(FLimit) {
  FLanes.reserve(FLimit);
  for (std::size_t i = 0; i < FLimit; ++i) FLanes.emplace_back([this] { LaneLoop(); });
}

TPostWindow::~TPostWindow() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread& lane : FLanes) lane.join();
}

bool TPostWindow::Full() const {
  std::lock_guard lock(FLock);
  return FStarted.size() >= FWidth + FAhead;
}

bool TPostWindow::Empty() const {
  std::lock_guard lock(FLock);
  return FStarted.empty();
}

std::size_t TPostWindow::Width() const {
  std::lock_guard lock(FLock);
  return FWidth;
}

void TPostWindow::Start(TPost post) {
  auto slot = std::make_shared<TSlot>();
  slot->Post = std::move(post);
  {
    std::lock_guard lock(FLock);
    if (FStarted.size() >= FWidth + FAhead) throw std::logic_error("A post started in a full window");
    FStarted.push_back(slot);
    FWaiting.push_back(std::move(slot));
  }
  FChanged.notify_all();
}

TPostWindow::TEnded TPostWindow::TakeOldest() {
  std::unique_lock lock(FLock);
  if (FStarted.empty()) throw std::logic_error("No post to take from the window");
  const std::shared_ptr<TSlot> oldest = FStarted.front();
  FChanged.wait(lock, [&] { return oldest->Done; });
  FStarted.pop_front();
  TEnded ended = std::move(oldest->Ended);
  Resize(ended);
  FChanged.notify_all();  // a wider window lets a waiting post go
  return ended;
}

// With FLock held.
void TPostWindow::Resize(const TEnded& ended) {
  if (!ended.Outcome) return;
  if (ended.Outcome->SlowedDown)
    FWidth = std::max<std::size_t>(1, FWidth / 2);
  else if (ended.Outcome->Result == TPostResult::Accepted)
    FWidth = std::min(FLimit, FWidth + 1);
}

// A lane runs one post at a time, and only while fewer than the window's width run. A post
// that was started is run even while the window closes: once started, its end (an accepted
// element's record above all) is not left out.
void TPostWindow::LaneLoop() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FWaiting.empty() ? FStop : FRunning < FWidth; });
    if (FWaiting.empty()) return;
    const std::shared_ptr<TSlot> slot = FWaiting.front();
    FWaiting.pop_front();
    ++FRunning;
    lock.unlock();
    TEnded ended;
    try {
      ended.Outcome = slot->Post();
    } catch (...) {
      ended.Error = std::current_exception();
    }
    lock.lock();
    --FRunning;
    slot->Ended = std::move(ended);
    slot->Done = true;
    FChanged.notify_all();
  }
}

}  // namespace korvane
