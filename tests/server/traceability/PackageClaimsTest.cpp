// Package claims over HTTP on the demo seed, on SQLite and PostgreSQL: ClaimPackage and
// ReleasePackage with the server's clock moved by the test, in São Paulo's time zone
// (UTC-3) so that the times in the messages are fixed.

#include "server/traceability/KorvaneTestSupport.h"
#include "server/traceability/SaoPauloTime.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

namespace korvane::test {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr const char* ClaimReason = "Server App Error (ClaimPackage)";

// 07/03/2024 14:05:09 in São Paulo.
const std::chrono::system_clock::time_point Start =
    std::chrono::sys_days{std::chrono::year{2024} / 3 / 7} + 17h + 5min + 9s;

class PackageClaimsTest : public TServerTest {
protected:
  void SetUp() override {
    TServerTest::SetUp();
    if (IsSkipped()) return;
    UseClock(Server());
    FPackage = PackageId(Erp(), 1, 2024, 3, 7);
    ASSERT_FALSE(FPackage.empty());
  }

  void UseClock(TTestServer& server) {
    server.Database().SetClock([this] { return Start + std::chrono::milliseconds(FElapsedMs.load()); });
  }
  void MoveClockTo(std::chrono::milliseconds sinceStart) { FElapsedMs = sinceStart.count(); }

  const std::string& Package() const { return FPackage; }

  TServerReply Claim(const std::string& owner, const std::string& claim = "", const TTestServer* server = nullptr) {
    return (server ? *server : Server()).Call("ClaimPackage", {Package(), owner, claim});
  }
  // A claim that succeeds: its identifier.
  std::string Claimed(const std::string& owner, const std::string& claim = "") {
    const TServerReply reply = Claim(owner, claim);
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return reply.Status == 200 ? reply.Result().AsString() : std::string();
  }
  // A claim that is refused: the message.
  std::string Refused(const TServerReply& reply) {
    EXPECT_EQ(reply.Status, 500) << reply.Body;
    EXPECT_EQ(reply.Reason, ClaimReason);
    return reply.Body;
  }
  std::string HeldBy(const std::string& owner, const std::string& since, const std::string& until) {
    return "O pacote " + Package() + " já está sendo enviado por " + owner + " desde " + since +
           "; a reserva expira às " + until + ".";
  }

  bool Release(const std::string& claim) {
    const TServerReply reply = Server().Call("ReleasePackage", {Package(), claim});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return reply.Status == 200 && reply.Result().AsBoolean();
  }

private:
  TSaoPauloTime FZone;
  std::atomic<std::int64_t> FElapsedMs{0};
  std::string FPackage;
};

TEST_P(PackageClaimsTest, ClaimRenewAndRelease) {
  const std::string first = Claimed("balanca-1");
  EXPECT_THAT(first, MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(Refused(Claim("balanca-2")), HeldBy("balanca-1", "14:05:09", "14:20:09"));

  MoveClockTo(10min);
  EXPECT_EQ(Claimed("balanca-1", first), first);
  EXPECT_EQ(Refused(Claim("balanca-2")), HeldBy("balanca-1", "14:05:09", "14:30:09")) << "renewed at 14:15:09";

  EXPECT_FALSE(Release("0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_TRUE(Release(first));
  EXPECT_FALSE(Release(first)) << "released once";
  const std::string second = Claimed("balanca-2");
  EXPECT_NE(second, first);
  EXPECT_EQ(Refused(Claim("balanca-1", first)),
            "A reserva do pacote " + Package() + " não é mais deste envio: ela expirou e o pacote foi reservado por "
            "balanca-2 às 14:15:09.");
}

TEST_P(PackageClaimsTest, AClaimLapsesAfterFifteenMinutesUnlessRenewed) {
  const std::string first = Claimed("balanca-1");
  MoveClockTo(15min - 1ms);
  EXPECT_EQ(Refused(Claim("balanca-2")), HeldBy("balanca-1", "14:05:09", "14:20:09"));

  // Lapsed but not taken: no other send ran, so its own send may still renew it.
  MoveClockTo(20min);
  EXPECT_EQ(Claimed("balanca-1", first), first);
  MoveClockTo(35min);
  const std::string second = Claimed("balanca-2");
  EXPECT_EQ(Refused(Claim("balanca-1", first)),
            "A reserva do pacote " + Package() + " não é mais deste envio: ela expirou e o pacote foi reservado por "
            "balanca-2 às 14:40:09.");
  EXPECT_FALSE(Release(first));
  EXPECT_EQ(Refused(Claim("balanca-3")), HeldBy("balanca-2", "14:40:09", "14:55:09"));

  EXPECT_TRUE(Release(second));
  EXPECT_EQ(Refused(Claim("balanca-2", second)),
            "A reserva do pacote " + Package() + " não é mais deste envio: ela expirou ou foi liberada.");
}

TEST_P(PackageClaimsTest, ClaimSecondsOfConfigIniSetsTheLapse) {
  std::ofstream(Erp().ConfigFile(), std::ios::app) << "\n[Send]\nClaimSeconds=60\n";
  TTestServer server(Erp().ConfigFile(), Erp().Login());
  UseClock(server);
  ASSERT_EQ(Claim("balanca-1", "", &server).Status, 200);
  MoveClockTo(59s);
  EXPECT_EQ(Refused(Claim("balanca-2", "", &server)), HeldBy("balanca-1", "14:05:09", "14:06:09"));
  MoveClockTo(60s);
  EXPECT_EQ(Claim("balanca-2", "", &server).Status, 200);
}

TEST_P(PackageClaimsTest, RequestsThatCannotClaimAreRefused) {
  struct TCase {
    std::string Package, Owner, Message;
  } cases[] = {
      {"1.5", "balanca-1", "O identificador do pacote não é um número inteiro positivo: 1.5"},
      {"0", "balanca-1", "O identificador do pacote não é um número inteiro positivo: 0"},
      {"-7", "balanca-1", "O identificador do pacote não é um número inteiro positivo: -7"},
      {"987654321", "balanca-1", "O pacote 987654321 não existe."},
      {Package(), "", "O nome de quem envia o pacote deve ter de 1 a 100 caracteres; tem 0."},
      {Package(), std::string(101, 'x'), "O nome de quem envia o pacote deve ter de 1 a 100 caracteres; tem 101."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Package + " " + c.Owner);
    EXPECT_EQ(Refused(Server().Call("ClaimPackage", {c.Package, c.Owner, ""})), c.Message);
  }
  // 100 characters of two bytes each fit the owner's column on every engine.
  std::string owner;
  for (int i = 0; i < 100; ++i) owner += "é";
  const std::string claim = Claimed(owner);
  EXPECT_EQ(Refused(Claim("balanca-2")), HeldBy(owner, "14:05:09", "14:20:09"));
  EXPECT_TRUE(Release(claim));
}

TEST_P(PackageClaimsTest, ConcurrentClaimsHaveExactlyOneWinner) {
  constexpr int Senders = 8;
  std::vector<TServerReply> replies(Senders);
  std::latch ready(Senders);
  std::vector<std::thread> threads;
  for (int i = 0; i < Senders; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      replies[i] = Claim("balanca-" + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  int winners = 0;
  for (const TServerReply& reply : replies) {
    if (reply.Status == 200) {
      ++winners;
      continue;
    }
    EXPECT_THAT(Refused(reply), StartsWith("O pacote " + Package() + " já está sendo enviado por balanca-"));
  }
  EXPECT_EQ(winners, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageClaimsTest, AllEnginesAndOdbc, EngineParamName);

TEST(SendSettings, ClaimSecondsFromConfigIni) {
  EXPECT_EQ(TSendSettings::FromIni(TIniFile::Parse("")).ClaimDuration, 900s);
  EXPECT_EQ(TSendSettings::FromIni(TIniFile::Parse("[Send]\nClaimSeconds=60\n")).ClaimDuration, 60s);
  for (const char* text : {"[Send]\nClaimSeconds=0\n", "[Send]\nClaimSeconds=-5\n", "[Send]\nClaimSeconds=quinze\n"}) {
    SCOPED_TRACE(text);
    try {
      TSendSettings::FromIni(TIniFile::Parse(text));
      ADD_FAILURE() << "accepted";
    } catch (const EDbConfigError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr("ClaimSeconds"));
    }
  }
}

}  // namespace
}  // namespace korvane::test
