// The process-wide copies of users rows and companies that spare a call its reads: what
// they serve, and when they stop.

#include "server/traceability/CallerCache.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

// Time is a plain field that the cache reads through its clock, so lifetimes pass by calling Pass,
// without waiting.
class CallerCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    FCache.SetClock([this] { return FNow; });
  }
  static TDataSet Row(const std::string& dbUser) {
    TDataSet row({{"USERNAME", TFieldType::String, 30}});
    row.AddRow({dbUser});
    return row;
  }
  static std::string DbUserOf(const std::optional<TDataSet>& row) {
    return row ? std::get<std::string>(row->Rows().front()[0]) : "<none>";
  }
  void Pass(std::chrono::seconds time) { FNow += time; }

  TCallerCache FCache;
  std::chrono::steady_clock::time_point FNow{};
};

TEST_F(CallerCacheTest, ARowServesUntilItsLifetimeHasPassed) {
  FCache.KeepUser("ana@plant.test", Row("KV_ANA"), 30s);
  // The lifetime is an open limit: at 29 seconds the row is served, and at exactly 30 it is gone.
  Pass(29s);
  EXPECT_EQ(DbUserOf(FCache.User("ana@plant.test", 30s)), "KV_ANA");
  EXPECT_EQ(DbUserOf(FCache.User("Ana@plant.test", 30s)), "<none>") << "the e-mail's exact case";
  Pass(1s);
  EXPECT_EQ(DbUserOf(FCache.User("ana@plant.test", 30s)), "<none>");
  // A shorter lifetime given later (a reload) holds at once.
  FCache.KeepUser("ana@plant.test", Row("KV_ANA"), 30s);
  // The lifetime given on reading decides: the row was kept for 30 seconds, but at an age of 6 it
  // is too old for a reader that allows 5.
  Pass(6s);
  EXPECT_EQ(DbUserOf(FCache.User("ana@plant.test", 5s)), "<none>");
}

TEST_F(CallerCacheTest, NothingIsKeptWithoutALifetimeOrWithoutARow) {
  // The later read allows 30 seconds, so the miss shows that a lifetime of zero stored nothing.
  FCache.KeepUser("ana@plant.test", Row("KV_ANA"), 0s);
  EXPECT_FALSE(FCache.User("ana@plant.test", 30s));
  // A data set with columns but no rows is not kept, so an unknown user is not remembered as such.
  FCache.KeepUser("stranger@plant.test", TDataSet({{"USERNAME", TFieldType::String, 30}}), 30s);
  EXPECT_FALSE(FCache.User("stranger@plant.test", 30s));
  FCache.KeepCompanies("TALVOR", "KV_ANA", {1, 2}, 0s);
  EXPECT_FALSE(FCache.Companies("TALVOR", "KV_ANA", 30s));
}

TEST_F(CallerCacheTest, CompaniesAreADatabaseUsersOnOneAlias) {
  // Kept under talvor and found under TALVOR: the alias ignores letter case, unlike the e-mail of
  // a user. Alias and database user together form the key.
  FCache.KeepCompanies("talvor", "KV_ANA", {1, 2}, 30s);
  EXPECT_EQ(FCache.Companies("TALVOR", "KV_ANA", 30s), (TCallerCache::TCompanies{1, 2}));
  EXPECT_FALSE(FCache.Companies("TALVOR", "KV_BIA", 30s));
  EXPECT_FALSE(FCache.Companies("OUTRA", "KV_ANA", 30s));
  Pass(30s);
  EXPECT_FALSE(FCache.Companies("TALVOR", "KV_ANA", 30s));
}

TEST_F(CallerCacheTest, ForgettingDropsOnlyThatEntry) {
  FCache.KeepUser("ana@plant.test", Row("KV_ANA"), 30s);
  FCache.KeepUser("bia@plant.test", Row("KV_BIA"), 30s);
  FCache.KeepCompanies("TALVOR", "KV_ANA", {1}, 30s);
  FCache.KeepCompanies("TALVOR", "KV_BIA", {2}, 30s);
  // One entry of each kind is dropped, for different users, so a mix-up between the two kinds or
  // between users would show below.
  FCache.ForgetUser("ana@plant.test");
  FCache.ForgetCompanies("TALVOR", "KV_BIA");
  EXPECT_FALSE(FCache.User("ana@plant.test", 30s));
  EXPECT_EQ(DbUserOf(FCache.User("bia@plant.test", 30s)), "KV_BIA");
  EXPECT_TRUE(FCache.Companies("TALVOR", "KV_ANA", 30s));
  EXPECT_FALSE(FCache.Companies("TALVOR", "KV_BIA", 30s));
}

TEST_F(CallerCacheTest, AFullCacheMakesRoomForANewCaller) {
  // Fills the cache to its limit while the clock stands still, so no entry has expired and room
  // for the new one must come from a live entry. Which one gives way is left open.
  for (std::size_t i = 0; i < TCallerCache::MaxEntries; ++i)
    FCache.KeepUser("u" + std::to_string(i) + "@plant.test", Row("KV_U"), 30s);
  FCache.KeepUser("new@plant.test", Row("KV_NEW"), 30s);
  EXPECT_EQ(DbUserOf(FCache.User("new@plant.test", 30s)), "KV_NEW");
}

}  // namespace
}  // namespace korvane::test
