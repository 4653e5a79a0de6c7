// The login throttle on its own: the schedule of delays, the counts per account from an
// address and per address, what counts as a failure, slowed attempts refused at once, and
// counts forgotten after a while, on a clock the test moves.

#include "server/common/LoginThrottle.h"

#include "platform/common/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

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
  }

  enum class TOutcome { Tried, Refused };

  // One login attempt whose database refuses the password: tried, or refused unseen.
  TOutcome Fail(const TLoginAttempt& attempt) {
    bool tried = false;
    try {
      FThrottle.Run(attempt, "Usuário ou senha inválidos!", [&]() -> int {
        tried = true;
        throw ELoginDenied("ORA-01017");
      });
    } catch (const ELoginDenied& error) {
      if (!tried) {
        EXPECT_STREQ(error.what(), "Usuário ou senha inválidos!");
      }
    }
    return tried ? TOutcome::Tried : TOutcome::Refused;
  }
  bool Succeeds(const TLoginAttempt& attempt) {
    try {
      return FThrottle.Run(attempt, "refused", [] { return 7; }) == 7;
    } catch (const ELoginDenied&) {
      return false;
    }
  }

  test::TManualClock FClock;
  TLoginThrottle FThrottle;
};

// After the free failures the account is slowed for that address only: each further try
// waits out a doubling delay since the last failure, and every attempt within it is
// answered at once without trying. The same account from another address is not slowed.
TEST_F(LoginThrottleAttemptsTest, AnAccountIsSlowedOnlyForTheAddressThatFailedIt) {
  const TLoginAttempt guesser{"ana@plant", "10.0.0.9"};
  EXPECT_EQ(Fail(guesser), TOutcome::Tried);
  EXPECT_EQ(Fail(guesser), TOutcome::Tried);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Fail(guesser), TOutcome::Refused);
  FClock.Advance(100ms);
  EXPECT_EQ(Fail(guesser), TOutcome::Tried) << "one try once the delay has passed";
  FClock.Advance(199ms);
  EXPECT_EQ(Fail(guesser), TOutcome::Refused) << "then twice as long";
  FClock.Advance(1ms);
  EXPECT_EQ(Fail(guesser), TOutcome::Tried);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana@plant", "10.0.0.9")), 4);

  EXPECT_TRUE(Succeeds({"ANA@plant", "10.0.0.7"})) << "the real user from another address";
  EXPECT_EQ(Fail({"bia@plant", "10.0.0.9"}), TOutcome::Refused) << "the guessing address is slowed for everyone";
  EXPECT_EQ(Fail({"caio@plant", "10.0.0.8"}), TOutcome::Tried);
}

// Only the database's refusal is a failed guess; an unreachable database or a broken
// setting says nothing about the password.
TEST_F(LoginThrottleAttemptsTest, OnlyRefusedLoginsCount) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_THROW(FThrottle.Run(TLoginAttempt{"ana", "10.0.0.9"}, "refused",
                               []() -> int { throw EDbError("could not connect to server"); }),
                 EDbError);
  }
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana", "10.0.0.9")), 0);
  EXPECT_TRUE(Succeeds({"ana", "10.0.0.9"}));
}

TEST_F(LoginThrottleAttemptsTest, ASuccessResetsAndCountsAreForgotten) {
  for (int i = 0; i < 2; ++i) Fail({"ana", "10.0.0.9"});
  FClock.Advance(100ms);
  EXPECT_TRUE(Succeeds({"ana", "10.0.0.9"}));
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana", "10.0.0.9")), 0);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::PeerKey("10.0.0.9")), 0);
  for (int i = 0; i < 2; ++i) Fail({"ana", "10.0.0.9"});
  FClock.Advance(10min);
  EXPECT_EQ(Fail({"ana", "10.0.0.9"}), TOutcome::Tried);
  EXPECT_EQ(FThrottle.Failures(TLoginThrottle::AccountKey("ana", "10.0.0.9")), 1)
      << "failures older than ForgetAfter no longer count";
}

}  // namespace
}  // namespace korvane
