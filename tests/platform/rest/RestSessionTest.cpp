// The session manager's idle time-out on a clock the test moves.

#include "RestTestSupport.h"

#include "platform/rest/RestSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::TManualClock;

constexpr auto IdleTimeout = 1000ms;

struct TIdleCase {
  const char* Name;
  std::vector<std::chrono::milliseconds> FindsAfter;  // idle time before each Find
  bool LastFound;
  std::int64_t RemainingBeforeLast;  // RemainingMs just before the last Find
};

TEST(SessionManagerTest, IdleTimeEndsASessionAndEveryFindRestartsIt) {
  const TIdleCase cases[] = {
      {"just inside the time-out", {999ms}, true, 1},
      {"at the time-out", {1000ms}, false, 0},
      {"long past the time-out", {5000ms}, false, 0},
      {"each find restarts the idle time", {600ms, 600ms, 999ms}, true, 1},
      {"a find after a restart still expires", {600ms, 1000ms}, false, 0},
  };
  for (const TIdleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualClock clock;
    TSessionManager sessions(IdleTimeout, clock.Function());
    const auto session = sessions.NewSession();
    sessions.Register(session);
    EXPECT_EQ(sessions.RemainingMs(session->Id()), 1000);
    std::shared_ptr<TRestSession> found;
    for (std::size_t i = 0; i < c.FindsAfter.size(); ++i) {
      clock.Advance(c.FindsAfter[i]);
      const bool last = i + 1 == c.FindsAfter.size();
      if (last) {
        EXPECT_EQ(sessions.RemainingMs(session->Id()), c.RemainingBeforeLast);
      }
      found = sessions.Find(session->Id());
      if (!last) {
        ASSERT_EQ(found, session) << "find " << i + 1;
      }
    }
    EXPECT_EQ(found != nullptr, c.LastFound);
    EXPECT_EQ(sessions.Count(), c.LastFound ? 1u : 0u);
    if (c.LastFound) {
      EXPECT_EQ(sessions.RemainingMs(session->Id()), 1000) << "the find restarted the idle time";
    }
  }
}

TEST(SessionManagerTest, TheEndOfARequestGivesTheSessionItsWholeIdleTime) {
  TManualClock clock;
  TSessionManager sessions(IdleTimeout, clock.Function());
  const auto session = sessions.NewSession();
  sessions.Register(session);
  auto request = sessions.Begin(session->Id());
  ASSERT_TRUE(request);
  clock.Advance(300ms);  // the method ran that long
  EXPECT_EQ(request->Finish(TSessionManager::TOutcome::Succeeded), 1000);
  EXPECT_EQ(sessions.RemainingMs(session->Id()), 1000);
  clock.Advance(1000ms);
  EXPECT_EQ(sessions.Find(session->Id()), nullptr);

  const auto ended = sessions.NewSession();
  sessions.Register(ended);
  auto last = sessions.Begin(ended->Id());
  ASSERT_TRUE(last);
  sessions.CloseAll();
  EXPECT_EQ(last->Finish(TSessionManager::TOutcome::Succeeded), 0) << "a session that is gone";
}

// An instance of a session, and a way to see that it is gone.
std::weak_ptr<void> PutInstance(TRestSession& session) {
  const auto slot = session.InstanceSlot("TProbe");
  slot->Instance = std::make_shared<int>(7);
  return slot->Instance;
}

TEST(SessionManagerTest, ReaperEndsOnlyTheExpiredSessionsAndFreesTheirInstances) {
  TManualClock clock;
  TSessionManager sessions(IdleTimeout, clock.Function());
  const auto idle = sessions.NewSession();
  sessions.Register(idle);
  const std::weak_ptr<void> idleInstance = PutInstance(*idle);
  clock.Advance(600ms);
  const auto recent = sessions.NewSession();
  sessions.Register(recent);
  const std::weak_ptr<void> recentInstance = PutInstance(*recent);
  clock.Advance(400ms);  // idle: at the time-out; recent: 400 ms of 1000

  sessions.StartReaper();
  EXPECT_TRUE(test::WaitUntil([&] { return sessions.Count() == 1; })) << "the reaper ends the idle session";
  sessions.StopReaper();
  EXPECT_TRUE(idleInstance.expired());
  EXPECT_FALSE(recentInstance.expired());
  EXPECT_EQ(sessions.Find(idle->Id()), nullptr);
  EXPECT_EQ(sessions.Find(recent->Id()), recent);
}

// A session that never completed a successful request lives the short time-out; one that
// did, the whole idle time. A request's time does not count as idle.
TEST(SessionManagerTest, OnlyAProvenSessionGetsTheWholeIdleTime) {
  TManualClock clock;
  TSessionManager sessions(IdleTimeout, clock.Function());
  sessions.SetLimits({.NewSessionTimeout = 100ms, .MaxSessions = 10});
  const auto stranger = sessions.NewSession();
  const auto proven = sessions.NewSession();
  {
    auto first = sessions.BeginNew(stranger);
    ASSERT_TRUE(first);
    clock.Advance(500ms);  // a long first request: busy, so not idle
    EXPECT_EQ(first->Finish(TSessionManager::TOutcome::Failed), 100);
  }
  EXPECT_EQ(sessions.BeginNew(proven)->Finish(TSessionManager::TOutcome::Succeeded), 1000);
  clock.Advance(100ms);
  EXPECT_FALSE(sessions.Begin(stranger->Id())) << "never succeeded: gone after the short time-out";
  EXPECT_TRUE(stranger->Ended());
  EXPECT_TRUE(sessions.Begin(proven->Id()));
}

// At the bound the least recently used idle session makes room; a busy one never does, and
// when every session is busy a new one is not started.
TEST(SessionManagerTest, TheLeastRecentlyUsedIdleSessionMakesRoom) {
  TManualClock clock;
  TSessionManager sessions(IdleTimeout, clock.Function());
  sessions.SetLimits({.NewSessionTimeout = IdleTimeout, .MaxSessions = 3});
  std::vector<std::shared_ptr<TRestSession>> started;
  for (int i = 0; i < 3; ++i) {
    started.push_back(sessions.NewSession());
    ASSERT_TRUE(sessions.Register(started.back()));
    clock.Advance(10ms);
  }
  auto busy = sessions.Begin(started[0]->Id());  // the oldest, now busy
  ASSERT_TRUE(busy);
  sessions.Find(started[1]->Id());  // used again: now the most recent idle one

  const auto fourth = sessions.NewSession();
  ASSERT_TRUE(sessions.Register(fourth));
  EXPECT_EQ(sessions.Count(), 3u);
  EXPECT_TRUE(started[2]->Ended()) << "the least recently used idle session";
  EXPECT_FALSE(started[0]->Ended()) << "busy";
  EXPECT_FALSE(started[1]->Ended());

  auto alsoBusy = sessions.Begin(started[1]->Id());
  auto fourthBusy = sessions.Begin(fourth->Id());
  EXPECT_FALSE(sessions.BeginNew(sessions.NewSession())) << "every session busy: no room";
  EXPECT_EQ(sessions.Count(), 3u);
  fourthBusy->Finish(TSessionManager::TOutcome::Succeeded);
  EXPECT_TRUE(sessions.BeginNew(sessions.NewSession()));
  EXPECT_TRUE(fourth->Ended());
}

// A session ended from inside (log-off) is refused from then on, and its values are gone.
TEST(SessionManagerTest, AnEndedSessionIsRefusedAndItsValuesWiped) {
  TManualClock clock;
  TSessionManager sessions(IdleTimeout, clock.Function());
  const auto session = sessions.NewSession();
  auto request = sessions.BeginNew(session);
  ASSERT_TRUE(request);
  session->SetValue("password", "s3cret");
  const std::weak_ptr<void> instance = PutInstance(*session);
  session->End();
  EXPECT_EQ(session->Value("password"), std::nullopt);
  EXPECT_FALSE(sessions.Begin(session->Id())) << "refused while the ending request still runs";
  EXPECT_EQ(request->Finish(TSessionManager::TOutcome::Succeeded), 0) << "an ended session has no time left";
  EXPECT_EQ(sessions.Count(), 0u);
  EXPECT_EQ(sessions.Find(session->Id()), nullptr);
  EXPECT_TRUE(instance.expired());
}

}  // namespace
}  // namespace korvane
