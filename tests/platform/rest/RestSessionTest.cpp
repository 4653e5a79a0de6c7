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
  clock.Advance(300ms);  // the method ran that long
  EXPECT_EQ(sessions.Touch(session->Id()), 1000);
  EXPECT_EQ(sessions.RemainingMs(session->Id()), 1000);
  clock.Advance(1000ms);
  EXPECT_EQ(sessions.Find(session->Id()), nullptr);
  EXPECT_EQ(sessions.Touch(session->Id()), 0) << "a session that is gone";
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

}  // namespace
}  // namespace korvane
