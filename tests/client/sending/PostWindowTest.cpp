// The window of element posts: ends taken in the order the posts were started whatever
// order they end in, posts really in flight together, and the window's size following
// what the service answers.

#include "client/sending/PostWindow.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

TPostOutcome Accepted(std::string receipt) {
  TPostOutcome outcome;
  outcome.Result = TPostResult::Accepted;
  outcome.Status = 200;
  outcome.Receipt = std::move(receipt);
  return outcome;
}

// Posts that end only when the test lets each of them go.
class TGates {
public:
  void Open(int post) {
    {
      std::lock_guard lock(FLock);
      FOpen.push_back(post);
    }
    FChanged.notify_all();
  }
  // Waits until the post may end; counts it in flight meanwhile.
  void Pass(int post) {
    std::unique_lock lock(FLock);
    ++FInFlight;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return std::find(FOpen.begin(), FOpen.end(), post) != FOpen.end(); });
    --FInFlight;
  }
  int InFlight() {
    std::lock_guard lock(FLock);
    return FInFlight;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<int> FOpen;
  int FInFlight = 0;
};

TEST(PostWindowTest, PostsRunTogetherAndTheirEndsComeInTheOrderTheyStarted) {
  TGates gates;
  TPostWindow window(3);
  for (int post = 1; post <= 3; ++post)
    window.Start([&gates, post] {
      gates.Pass(post);
      return Accepted("r" + std::to_string(post));
    });
  EXPECT_TRUE(window.Full());
  ASSERT_TRUE(test::WaitUntil([&] { return gates.InFlight() == 3; }));
  // The last one ends first, the first one last.
  for (int post = 3; post >= 1; --post) gates.Open(post);
  for (int post = 1; post <= 3; ++post) EXPECT_EQ(window.TakeOldest().Outcome->Receipt, "r" + std::to_string(post));
  EXPECT_TRUE(window.Empty());
}

TEST(PostWindowTest, WhatAPostThrowsIsItsEnd) {
  TPostWindow window(2);
  window.Start([]() -> TPostOutcome { throw std::runtime_error("no answer"); });
  window.Start([] { return Accepted("r2"); });
  const TPostWindow::TEnded first = window.TakeOldest();
  EXPECT_FALSE(first.Outcome);
  ASSERT_TRUE(first.Error);
  EXPECT_THROW(std::rethrow_exception(first.Error), std::runtime_error);
  EXPECT_EQ(window.TakeOldest().Outcome->Receipt, "r2");
}

// The width after each end taken, from a window of four.
TEST(PostWindowTest, ASlowDownHalvesTheWindowAndAnAcceptedPostGrowsItBackToItsLimit) {
  struct TStep {
    const char* What;
    TPostResult Result;
    bool SlowedDown;
    std::size_t WidthAfter;
  };
  const TStep steps[] = {
      {"accepted at the limit", TPostResult::Accepted, false, 4},
      {"429 then accepted", TPostResult::Accepted, true, 2},
      {"503 refused", TPostResult::Refused, true, 1},
      {"never below one", TPostResult::Accepted, true, 1},
      {"accepted", TPostResult::Accepted, false, 2},
      {"refused without a slow-down", TPostResult::Refused, false, 2},
      {"accepted", TPostResult::Accepted, false, 3},
      {"accepted", TPostResult::Accepted, false, 4},
      {"never above the limit", TPostResult::Accepted, false, 4},
  };
  TPostWindow window(4);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    window.Start([&step] {
      TPostOutcome outcome;
      outcome.Result = step.Result;
      outcome.SlowedDown = step.SlowedDown;
      return outcome;
    });
    window.TakeOldest();
    EXPECT_EQ(window.Width(), step.WidthAfter);
  }
}

TEST(PostWindowTest, AWindowOfOneHoldsOnePost) {
  TGates gates;
  TPostWindow window(1);
  window.Start([&gates] {
    gates.Pass(1);
    return Accepted("r1");
  });
  EXPECT_TRUE(window.Full());
  EXPECT_THROW(window.Start([] { return Accepted("r2"); }), std::logic_error);
  gates.Open(1);
  EXPECT_EQ(window.TakeOldest().Outcome->Receipt, "r1");
  EXPECT_FALSE(window.Full());
}

// One in flight and one waiting ready behind it: the window takes no third, the waiting
// post runs once the one before it has ended (on the same lane, nothing starting it), and
// the ends come in order.
TEST(PostWindowTest, APostWaitingReadyRunsOnceThePostInFlightHasEnded) {
  TGates gates;
  std::mutex lock;
  std::vector<std::string> events;
  const auto post = [&](int n) {
    return [&, n] {
      {
        std::lock_guard guard(lock);
        events.push_back("start " + std::to_string(n));
      }
      gates.Pass(n);
      std::lock_guard guard(lock);
      events.push_back("end " + std::to_string(n));
      return Accepted("r" + std::to_string(n));
    };
  };
  TPostWindow window(1, 1);
  window.Start(post(1));
  EXPECT_FALSE(window.Full());
  window.Start(post(2));
  EXPECT_TRUE(window.Full());
  EXPECT_THROW(window.Start(post(3)), std::logic_error);
  gates.Open(2);
  gates.Open(1);
  EXPECT_EQ(window.TakeOldest().Outcome->Receipt, "r1");
  EXPECT_EQ(window.TakeOldest().Outcome->Receipt, "r2");
  EXPECT_TRUE(window.Empty());
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
}

}  // namespace
}  // namespace korvane
