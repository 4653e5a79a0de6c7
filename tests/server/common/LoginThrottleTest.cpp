// The login throttle on its own: the schedule of waits, the counts per account and per
// address, what counts as a failure, the refusal of a second attempt while one waits, and
// counts forgotten after a while. Waits are recorded, never slept.

#include "server/common/LoginThrottle.h"

#include "platform/db/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(LoginThrottleTest, ScheduleDoublesAfterTheFreeFailuresUpToTheCap) {
  TLoginThrottleSettings settings;
  settings.FreeFailures = 3;
  settings.FirstDelay = 1000ms;
  settings.MaxDelay = 5000ms;
  const std::pair<int, std::chrono::milliseconds> cases[] = {
      {0, 0ms}, {2, 0ms}, {3, 1000ms}, {4, 2000ms}, {5, 4000ms}, {6, 5000ms}, {1000, 5000ms},
  };
  for (const auto& [failures, delay] : cases) EXPECT_EQ(settings.DelayAfter(failures), delay) << failures;
}

TEST(LoginThrottleTest, SettingsFromConfigIni) {
  test::TTempDir dir;
  const auto file = dir.Path() / "config.ini";
  std::ofstream(file) << "[Logins]\nFreeFailures=5\nFirstDelayMs=250\nMaxDelayMs=8000\nForgetAfterMs=60000\n";
  const TLoginThrottleSettings read = TLoginThrottleSettings::FromIni(TIniFile::Load(file));
  EXPECT_EQ(read.FreeFailures, 5);
  EXPECT_EQ(read.FirstDelay, 250ms);
  EXPECT_EQ(read.MaxDelay, 8000ms);
  EXPECT_EQ(read.ForgetAfter, 60000ms);
  for (const char* bad : {"FreeFailures=0", "FirstDelayMs=-1", "FirstDelayMs=900\nMaxDelayMs=100"}) {
    std::ofstream(file, std::ios::trunc) << "[Logins]\n" << bad << "\n";
    EXPECT_THROW(TLoginThrottleSettings::FromIni(TIniFile::Load(file)), EDbConfigError) << bad;
  }
}

class LoginThrottleAttemptsTest : public ::testing::Test {
protected:
  LoginThrottleAttemptsTest() {
    TLoginThrottleSettings settings;
    settings.FreeFailures = 2;
    settings.FirstDelay = 100ms;
    settings.MaxDelay = 400ms;
    settings.ForgetAfter = 10min;
    FThrottle.SetSettings(settings);
    FThrottle.SetClock(FClock.Function());
    FThrottle.SetWait([this](std::chrono::milliseconds delay) { FDelays.push_back(delay.count()); });
  }

  // One login attempt that fails with the database's refusal, or succeeds.
  void Fail(const TLoginAttempt& attempt) {
    EXPECT_THROW(FThrottle.Run(attempt, "refused", []() -> int { throw ELoginDenied("ORA-01017"); }), ELoginDenied);
  }
  void Succeed(const TLoginAttempt& attempt) { EXPECT_EQ(FThrottle.Run(attempt, "refused", [] { return 7; }), 7); }

  test::TManualClock FClock;
  TLoginThrottle FThrottle;
  std::vector<long long> FDelays;
};

// The account's and the address's counts both slow an attempt: another account from the
// same address waits, the same account from another address waits.
TEST_F(LoginThrottleAttemptsTest, AccountAndAddressAreCountedApart) {
  for (int i = 0; i < 4; ++i) Fail({"ana@plant", "10.0.0.9"});
  EXPECT_EQ(FDelays, (std::vector<long long>{100, 200}));
  FDelays.clear();
  Fail({"bia@plant", "10.0.0.9"});
  Fail({"ANA@plant", "10.0.0.7"});  // letter case does not make another account
  EXPECT_EQ(FDelays, (std::vector<long long>{400, 400}));
  FDelays.clear();
  Fail({"caio@plant", "10.0.0.8"});
  EXPECT_TRUE(FDelays.empty()) << "a fresh account from a fresh address";
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana@plant")), 5);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::PeerKey("10.0.0.9")), 5);
}

// Only the database's refusal is a failed guess; an unreachable database or a broken
// setting says nothing about the password.
TEST_F(LoginThrottleAttemptsTest, OnlyRefusedLoginsCount) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_THROW(FThrottle.Run(TLoginAttempt{"ana", "10.0.0.9"}, "refused",
                               []() -> int { throw EDbError("could not connect to server"); }),
                 EDbError);
  }
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana")), 0);
  EXPECT_TRUE(FDelays.empty());
}

TEST_F(LoginThrottleAttemptsTest, ASuccessResetsAndCountsAreForgotten) {
  for (int i = 0; i < 3; ++i) Fail({"ana", "10.0.0.9"});
  Succeed({"ana", "10.0.0.9"});
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana")), 0);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::PeerKey("10.0.0.9")), 0);
  FDelays.clear();
  for (int i = 0; i < 3; ++i) Fail({"ana", "10.0.0.9"});
  FClock.Advance(10min);
  FDelays.clear();
  Fail({"ana", "10.0.0.9"});
  EXPECT_TRUE(FDelays.empty()) << "failures older than ForgetAfter no longer count";
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana")), 1);
}

// While a slowed attempt waits, another of the same account or address is refused at once
// with the usual message instead of tying up a second worker; others go on.
TEST_F(LoginThrottleAttemptsTest, ASecondAttemptWhileOneWaitsIsRefusedAtOnce) {
  for (int i = 0; i < 2; ++i) Fail({"ana", "10.0.0.9"});
  std::mutex lock;
  std::condition_variable changed;
  bool waiting = false, release = false;
  FThrottle.SetWait([&](std::chrono::milliseconds) {
    std::unique_lock guard(lock);
    waiting = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  auto first = std::async(std::launch::async, [&] {
    return FThrottle.Run(TLoginAttempt{"ana", "10.0.0.9"}, "refused", [] { return 1; });
  });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return waiting; }));
  }
  for (const TLoginAttempt& attempt : {TLoginAttempt{"ana", "10.0.0.5"}, TLoginAttempt{"bia", "10.0.0.9"}}) {
    try {
      FThrottle.Run(attempt, "Usuário ou senha inválidos!", [] { return 2; });
      ADD_FAILURE() << attempt.Account << " from " << attempt.Peer << " was tried";
    } catch (const ELoginDenied& error) {
      EXPECT_STREQ(error.what(), "Usuário ou senha inválidos!");
    }
  }
  EXPECT_EQ(FThrottle.Run(TLoginAttempt{"caio", "10.0.0.8"}, "refused", [] { return 3; }), 3);
  {
    std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana")), 0) << "the refused ones counted nothing";
}

}  // namespace
}  // namespace korvane
