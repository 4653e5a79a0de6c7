// Package claims over HTTP on the demo seed, on SQLite and PostgreSQL: ClaimPackage and
// ReleasePackage judged by the database's clock (a claim is made to lapse by ageing its row,
// the servers' own clocks are moved to show they count for nothing), the writes a claim
// fences, and the rebuild a live claim refuses.

#include "platform/common/Text.h"
#include "platform/data/FieldValue.h"
#include "server/traceability/KorvaneTestSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

namespace korvane::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Follows one package through its claim: ClaimPackage hands out an identifier, the same identifier
// renews the claim and goes with the writes of the send, and ReleasePackage ends it. The fixture
// looks the package up in SetUp and its helpers all work on that one, so the owners in a test
// compete for the same claim. Claimed, Held and Refused sort the answers: 200 with an identifier
// is a grant, 200 with an empty identifier and a message means another owner holds the package,
// and 500 carries the message as its body. AgeClaim stands in for waiting, which lets the tests
// reach a lapse at once.
constexpr const char* ClaimReason = "Server App Error (ClaimPackage)";
// Checks the shape of a time only, as the messages show times a test cannot know beforehand.
constexpr const char* Time = "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]";

class PackageClaimsTest : public TServerTest {
protected:
  void SetUp() override {
    TServerTest::SetUp();
    // A skip inside the base SetUp returns from that function alone, so without this check the
    // lookup below would still run for a skipped test.
    if (IsSkipped()) return;
    FPackage = PackageId(Erp(), 1, 2024, 3, 7);
    // A fatal failure here keeps the test body from running, so the helpers may convert the
    // package number without checking it again.
    ASSERT_FALSE(FPackage.empty());
  }

  const std::string& Package() const { return FPackage; }

  // An empty claim asks for a new one, an identifier renews that one. gone is the number of a
  // process the caller declares dead, 0 for none. No status is checked here, so the same helper
  // serves grants, refusals and the concurrent senders.
  TServerReply Claim(const std::string& owner, const std::string& claim = "", const std::string& host = "pc-1",
                     int process = 11, int gone = 0, const TTestServer* server = nullptr) {
    return (server ? *server : Server())
        .Call("ClaimPackage", {Package(), owner, claim, host, std::to_string(process), std::to_string(gone)});
  }
  // A claim that is granted: its identifier.
  std::string Claimed(const TServerReply& reply) {
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    // EXPECT does not leave the function, so the status is tested again before the body is read as
    // a result; the caller goes on with an empty identifier.
    if (reply.Status != 200) return {};
    const TJsonValue answer = reply.Result();
    EXPECT_FALSE(answer.Get("claim").AsString().empty()) << reply.Body;
    return answer.Get("claim").AsString();
  }
  // Checks only that some identifier came back. A test of a renewal has to compare it with the old
  // one itself.
  std::string Claimed(const std::string& owner, const std::string& claim = "") { return Claimed(Claim(owner, claim)); }
  // A take refused by a live claim: the answer object.
  TJsonValue Held(const TServerReply& reply) {
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    const TJsonValue answer = reply.Status == 200 ? reply.Result() : TJsonValue::Object();
    // An answer without the member "claim" becomes "?" and fails, so a missing member cannot pass
    // for the empty identifier of a refusal.
    EXPECT_EQ(answer.Find("claim") ? answer.Get("claim").AsString() : "?", "") << reply.Body;
    return answer;
  }
  std::string HeldBy(const std::string& owner, int seconds) {
    // The result is a regular expression, hence the escaped brackets and full stop; owner goes in
    // unescaped and must hold no special characters. The seconds are matched exactly: 60 demands
    // "(daqui a 60 s", so the competing claim has to follow promptly.
    return "O pacote " + Package() + " já está sendo enviado por " + owner + " desde " + Time +
           "; a reserva expira às " + Time + " \\(daqui a " + std::to_string(seconds) +
           " s, pelo relógio do banco de dados\\)\\.";
  }
  // A renewal or take that fails: the message.
  std::string Refused(const TServerReply& reply) {
    EXPECT_EQ(reply.Status, 500) << reply.Body;
    EXPECT_EQ(reply.Reason, ClaimReason);
    // The body is returned whatever the status was, so the caller's check of the text still runs
    // and shows what came instead.
    return reply.Body;
  }
  bool Release(const std::string& claim) {
    // Releasing a claim that is not held is no error: the status stays 200 and the result is
    // false.
    const TServerReply reply = Server().Call("ReleasePackage", {Package(), claim});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return reply.Status == 200 && reply.Result().AsBoolean();
  }
  // The package's claim made to lapse: its expiry moved an hour back by the database.
  void AgeClaim() {
    // 3600000 ms is one hour, far beyond the 60 s of a default claim, so one call is enough for a
    // lapse. Only the expiry changes; the row keeps its identifier, which is what a later renewal
    // is compared with.
    Erp().Admin()->Execute(
        "UPDATE talvor_pec.kv_package_claim SET expires_at_ms = expires_at_ms - 3600000 WHERE id_tb_apuracao = :id",
        {{"id", ParseInteger(Package()).value()}});
  }
  // Takes the same 1 and date as the lookup in SetUp, so the rebuild meets the claimed package.
  TServerReply Reprocess() { return Server().Call("ReprocessarData", {"1", DateArg(2024, 3, 7)}); }

private:
  std::string FPackage;
};

TEST_P(PackageClaimsTest, ClaimRenewAndRelease) {
  const TServerReply taken = Claim("balanca-1");
  const std::string first = Claimed(taken);
  EXPECT_THAT(first, MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(taken.Result().Get("seconds").AsInt64(), 60) << "the default claim lasts a minute";
  // The competitor uses another host and process than the holder, so the pc-1 and 11 checked below
  // can only describe the holder.
  const TJsonValue held = Held(Claim("balanca-2", "", "pc-2", 22));
  EXPECT_THAT(held.Get("message").AsString(), MatchesRegex(HeldBy("balanca-1", 60)));
  EXPECT_EQ(held.Get("host").AsString(), "pc-1");
  EXPECT_EQ(held.Get("process").AsInt64(), 11);

  // A renewal gives back the identifier it was called with, so a send keeps one identifier from
  // start to end.
  EXPECT_EQ(Claimed("balanca-1", first), first);
  // Well formed, but not the identifier of this claim. The successful release that follows proves
  // that this attempt left the claim in place.
  EXPECT_FALSE(Release("0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_TRUE(Release(first));
  EXPECT_FALSE(Release(first)) << "released once";
  const std::string second = Claimed("balanca-2");
  EXPECT_NE(second, first);
  // A caller that presents an identifier believes it holds the package, so losing it is an error
  // (500), unlike the 200 that a new claim gets when the package is held.
  EXPECT_THAT(Refused(Claim("balanca-1", first)),
              MatchesRegex("A reserva do pacote " + Package() +
                           " não é mais deste envio: ela expirou e o pacote foi reservado por balanca-2 às " + Time +
                           "\\."));
}

// Two servers on one ERP, their clocks an hour apart: each judges the claim by the
// database's clock, so neither takes a claim the other holds, and a lapse is the
// database's.
TEST_P(PackageClaimsTest, ClaimsAreJudgedByTheDatabasesClockNotTheServers) {
  // Built from the same configuration file and login as the fixture's server, so both work on one
  // ERP.
  TTestServer ahead(Erp().ConfigFile(), Erp().Login());
  // One clock runs an hour fast and the other an hour slow. Judged by the fast clock, a claim of
  // 60 s made by the slow one would have lapsed long ago, and balanca-2 would be granted the
  // package.
  ahead.Database().SetClock([] { return std::chrono::system_clock::now() + 1h; });
  Server().Database().SetClock([] { return std::chrono::system_clock::now() - 1h; });
  const std::string first = Claimed("balanca-1");
  EXPECT_THAT(Held(Claim("balanca-2", "", "pc-2", 22, 0, &ahead)).Get("message").AsString(),
              MatchesRegex(HeldBy("balanca-1", 60)));

  // Lapsed but not taken: no other send ran, so its own send may still renew it.
  AgeClaim();
  EXPECT_EQ(Claimed("balanca-1", first), first);
  // The renewal made the claim live again, so it has to be aged a second time before balanca-2 can
  // take the package.
  AgeClaim();
  const std::string second = Claimed(Claim("balanca-2", "", "pc-2", 22, 0, &ahead));
  EXPECT_THAT(Refused(Claim("balanca-1", first)), HasSubstr("foi reservado por balanca-2"));
  EXPECT_FALSE(Release(first));
  EXPECT_TRUE(Release(second));
  // Nobody holds the package now, so the message has no new owner to name, as it did for balanca-1
  // above.
  EXPECT_EQ(Refused(Claim("balanca-2", second)),
            "A reserva do pacote " + Package() + " não é mais deste envio: ela expirou ou foi liberada.");
}

// A claim left by a process that is gone is taken over at once when the taker, on the same
// machine, says so; the word of another machine does not count.
TEST_P(PackageClaimsTest, AClaimOfAGoneProcessOfTheSameMachineIsTakenOverAtOnce) {
  const std::string dead = Claimed(Claim("balanca-1", "", "pc-1", 11));
  // The process number fits the holder but the host does not, so the claim stands.
  Held(Claim("balanca-2", "", "pc-2", 22, 11));
  // Same owner name and same host, and still refused: the name alone gives no right to the claim.
  Held(Claim("balanca-1", "", "pc-1", 12, 13));  // another process number
  // Host pc-1 and gone process 11 both fit the holder. The taker gets a new identifier, so the old
  // one can no longer renew.
  const std::string next = Claimed(Claim("balanca-1", "", "pc-1", 12, 11));
  EXPECT_NE(next, dead);
  EXPECT_THAT(Refused(Claim("balanca-1", dead)), HasSubstr("não é mais deste envio"));
}

TEST_P(PackageClaimsTest, ClaimSecondsOfConfigIniSetsTheLength) {
  // The stream is a temporary and closes at the end of this statement, so the setting is on disk
  // before the next server is built. The leading line break puts the section on a line of its own
  // whatever the file ends with.
  std::ofstream(Erp().ConfigFile(), std::ios::app) << "\n[Send]\nClaimSeconds=15\n";
  TTestServer server(Erp().ConfigFile(), Erp().Login());
  const TServerReply taken = Claim("balanca-1", "", "pc-1", 11, 0, &server);
  ASSERT_EQ(taken.Status, 200) << taken.Body;
  EXPECT_EQ(taken.Result().Get("seconds").AsInt64(), 15);
  EXPECT_THAT(Held(Claim("balanca-2", "", "pc-2", 22, 0, &server)).Get("message").AsString(),
              MatchesRegex(HeldBy("balanca-1", 15)));
}

TEST_P(PackageClaimsTest, RequestsThatCannotClaimAreRefused) {
  // Each case spoils one argument and keeps the others valid, so its message can only come from
  // that one.
  struct TCase {
    std::string Package, Owner, Host, Process, Message;
  } cases[] = {
      {"1.5", "balanca-1", "pc-1", "1", "O identificador do pacote não é um número inteiro positivo: 1.5"},
      {"0", "balanca-1", "pc-1", "1", "O identificador do pacote não é um número inteiro positivo: 0"},
      {"-7", "balanca-1", "pc-1", "1", "O identificador do pacote não é um número inteiro positivo: -7"},
      {"987654321", "balanca-1", "pc-1", "1", "O pacote 987654321 não existe."},
      {Package(), "", "pc-1", "1", "O nome de quem envia o pacote deve ter de 1 a 100 caracteres; tem 0."},
      {Package(), std::string(101, 'x'), "pc-1", "1",
       "O nome de quem envia o pacote deve ter de 1 a 100 caracteres; tem 101."},
      {Package(), "balanca-1", "", "1", "O nome da máquina de quem envia o pacote deve ter de 1 a 100 caracteres; tem 0."},
      {Package(), "balanca-1", "pc-1", "-1",
       "O número do processo de quem envia o pacote não é um número inteiro: -1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Package + " " + c.Owner);
    EXPECT_EQ(Refused(Server().Call("ClaimPackage", {c.Package, c.Owner, "", c.Host, c.Process, "0"})), c.Message);
  }
  // 100 characters of two bytes each fit the owner's column on every engine.
  std::string owner;
  // 100 characters but 200 bytes: a limit counted in bytes would refuse this name, while the 101
  // single-byte characters above are one too many.
  for (int i = 0; i < 100; ++i) owner += "é";
  const std::string claim = Claimed(owner);
  // Reading the name back from the refusal shows that it was stored whole.
  EXPECT_THAT(Held(Claim("balanca-2", "", "pc-2", 22)).Get("message").AsString(), MatchesRegex(HeldBy(owner, 60)));
  EXPECT_TRUE(Release(claim));
}

TEST_P(PackageClaimsTest, ConcurrentClaimsHaveExactlyOneWinner) {
  constexpr int Senders = 8;
  // Sized before the threads start and never resized; each thread writes its own element, so no
  // lock is needed.
  std::vector<TServerReply> replies(Senders);
  std::latch ready(Senders);
  std::vector<std::thread> threads;
  for (int i = 0; i < Senders; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all eight have arrived, so that the claims overlap instead of
      // running one after another.
      ready.arrive_and_wait();
      replies[i] = Claim("balanca-" + std::to_string(i), "", "pc-" + std::to_string(i), 100 + i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  int winners = 0;
  for (const TServerReply& reply : replies) {
    // ASSERT leaves the test at once, which is possible here because the threads are already
    // joined.
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    if (!reply.Result().Get("claim").AsString().empty()) {
      ++winners;
      continue;
    }
    // Only the start is compared, as any of the eight may have won.
    EXPECT_THAT(reply.Result().Get("message").AsString(),
                StartsWith("O pacote " + Package() + " já está sendo enviado por balanca-"));
  }
  EXPECT_EQ(winners, 1);
}

// While a claim is live the package is not rebuilt; a rebuild after the claim lapsed ends
// it, and its send learns why.
TEST_P(PackageClaimsTest, AClaimedPackageIsNotRebuiltAndARebuildEndsALapsedClaim) {
  const std::string claim = Claimed("balanca-1");
  const TServerReply refused = Reprocess();
  EXPECT_EQ(refused.Status, 500) << refused.Body;
  EXPECT_EQ(refused.Reason, "Server App Error (ReprocessarData)");
  EXPECT_THAT(refused.Body, MatchesRegex("O pacote " + Package() + " está sendo enviado por balanca-1 desde " + Time +
                                         " e não pode ser reprocessado agora; a reserva expira às " + Time +
                                         " \\(daqui a 60 s, pelo relógio do banco de dados\\)\\."));
  AgeClaim();
  const TServerReply rebuilt = Reprocess();
  ASSERT_EQ(rebuilt.Status, 200) << rebuilt.Body;
  EXPECT_EQ(rebuilt.Result().Get("status").AsInt64(), 200);
  // A lapsed claim could otherwise be renewed by its own send; after a rebuild it cannot, and the
  // message gives the rebuild as the reason.
  EXPECT_THAT(Refused(Claim("balanca-1", claim)),
              MatchesRegex("O pacote " + Package() + " foi reprocessado às " + Time +
                           ", depois que a reserva deste envio expirou: os dados deste envio não existem mais e ele "
                           "parou\\."));
  const std::string next = Claimed("balanca-2");
  EXPECT_EQ(Claimed("balanca-2", next), next) << "a claim taken after the rebuild holds";
}

// The writes of a send go only with the claim that holds its package, and nothing else
// changes a claimed package.
TEST_P(PackageClaimsTest, WritesGoOnlyWithTheClaimThatHoldsThePackage) {
  // One update that finds the package's row by its key and sets ENVIADO to 0. The same list goes
  // out without a claim, with the right one and with a wrong one, so the claim alone decides the
  // outcome.
  const std::string markSent = R"({"tPacotePendente":{"fields":[)"
                               R"({"name":"ID_TB_APURACAO","type":"decimal","key":true,"required":true},)"
                               R"({"name":"ENVIADO","type":"decimal","size":1}],)"
                               R"("changes":[{"kind":"update","old":{"ID_TB_APURACAO":)" +
                               Package() + R"(},"new":{"ENVIADO":0}}]}})";
  const auto claimed = [&](const std::string& with) {
    return Server().Post("ApplyClaimedChanges",
                         {TJsonValue::Parse(Package()), TJsonValue::String(with), TJsonValue::Parse(markSent)});
  };
  const std::string claim = Claimed("balanca-1");
  const TServerReply plain = Server().Post("ApplyChanges", {TJsonValue::Parse(markSent)});
  EXPECT_EQ(plain.Status, 500);
  EXPECT_THAT(plain.Body, HasSubstr("está sendo enviado por balanca-1"));
  EXPECT_THAT(plain.Body, HasSubstr("suas linhas não podem ser alteradas agora"));
  const TServerReply written = claimed(claim);
  EXPECT_EQ(written.Status, 200) << written.Body;
  const TServerReply other = claimed("0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(other.Status, 500);
  EXPECT_EQ(other.Reason, "Server App Error (ApplyClaimedChanges)");
  EXPECT_THAT(other.Body, HasSubstr("não é mais deste envio"));

  // The box must belong to the claimed package, or the refusals below could be about the wrong
  // package instead of the claim. MIN without a match still returns one row, holding NULL, so row
  // 0 can be read in any case.
  const std::string box = [&] {
    TQuery query("SELECT MIN(C.ID_TB_AP_PROD_CAIXAS) AS v FROM talvor_pec.tb_ap_prod_caixas C"
                 " JOIN talvor_pec.tb_ap_prod P ON P.id_tb_ap_prod = C.id_tb_ap_prod WHERE P.id_tb_apuracao = :id",
                 {{"v", TFieldType::Decimal, 38}});
    query.SetParam("id", ParseInteger(Package()).value());
    return ValueToText(query.Open(*Erp().Admin()).Value(0, "v"));
  }();
  ASSERT_FALSE(box.empty());
  const auto record = [&](const std::string& with) {
    return Server().Post("RecordIntegrationId", {TJsonValue::String("caixas"), TJsonValue::Parse(box),
                                                 TJsonValue::String("r-1"), TJsonValue::Parse(Package()),
                                                 TJsonValue::String(with)});
  };
  EXPECT_EQ(record("").Status, 500);
  EXPECT_TRUE(Release(claim));
  // Nobody else has claimed the package, yet a released identifier no longer lets a write through.
  const TServerReply lost = record(claim);
  EXPECT_EQ(lost.Status, 500);
  EXPECT_THAT(lost.Body, HasSubstr("ela expirou ou foi liberada"));
  EXPECT_EQ(Server().Post("ApplyChanges", {TJsonValue::Parse(markSent)}).Status, 200) << "unclaimed again";
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageClaimsTest, AllEnginesAndOdbc, EngineParamName);

TEST(SendSettings, ClaimSecondsFromConfigIni) {
  EXPECT_EQ(TSendSettings::FromIni(TIniFile::Parse("")).ClaimDuration, 60s);
  // 10 is accepted here and 9 refused below, which fixes the minimum at 10 seconds.
  EXPECT_EQ(TSendSettings::FromIni(TIniFile::Parse("[Send]\nClaimSeconds=10\n")).ClaimDuration, 10s);
  for (const char* text : {"[Send]\nClaimSeconds=9\n", "[Send]\nClaimSeconds=1\n", "[Send]\nClaimSeconds=-5\n",
                           "[Send]\nClaimSeconds=quinze\n"}) {
    SCOPED_TRACE(text);
    try {
      TSendSettings::FromIni(TIniFile::Parse(text));
      // Reached only when nothing was thrown. The failure is recorded without an exception, so the
      // catch below cannot swallow it.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {  // EDbConfigError below the minimum, EIniError for no number
      EXPECT_THAT(error.what(), ::testing::HasSubstr("ClaimSeconds"));
    }
  }
}

}  // namespace
}  // namespace korvane::test
