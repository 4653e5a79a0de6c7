// The stand-in ERP on both engines: creation, seeds, the package procedure run twice,
// logins through the database layer, and the settings handed to the server.

#include "tools/korvane-erp/lib/ErpConfig.h"
#include "tools/korvane-erp/lib/ErpError.h"
#include "tools/korvane-erp/lib/ErpInit.h"
#include "tools/korvane-erp/lib/ErpSeed.h"
#include "platform/common/Text.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Query.h"
#include "server/common/ErpLayout.h"
#include "support/TestSupport.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::erp;

namespace {

// Tables compared between engines, with their keys.
const std::pair<const char*, const char*> DumpedTables[] = {
    {"tb_apuracao", "id_tb_apuracao"},
    {"tb_ap_prod", "id_tb_ap_prod"},
    {"tb_apuracao_escala", "id_tb_apuracao_escala"},
    {"tb_ap_escala_currais", "id_tb_ap_escala_currais"},
    {"tb_ap_escala_analises", "id_tb_ap_escala_analises"},
    {"tb_ap_escala_animais", "id_tb_ap_escala_animais"},
    {"tb_ap_prod_desossa", "id_tb_ap_prod_desossa"},
    {"tb_ap_prod_desossa_entrada", "id_tb_ap_prod_desossa_entrada"},
    {"tb_ap_prod_desossa_habilit", "id_tb_ap_prod_desossa_habilit"},
    {"tb_ap_prod_proces", "id_tb_ap_prod_proces"},
    {"tb_ap_prod_proces_entrada", "id_tb_ap_prod_proces_entrada"},
    {"tb_ap_prod_proces_saida", "id_tb_ap_prod_proces_saida"},
    {"tb_ap_prod_caixas", "id_tb_ap_prod_caixas"},
    {"tb_ap_prod_caixas_item", "id_tb_ap_prod_caixas_item"},
    {"tb_ap_movi_pedido", "id_tb_ap_movi_pedido"},
    {"tb_ap_movi_pedido_caixas", "id_tb_ap_movi_pedido_caixas"},
    {"tb_apuracao_inconsistencia", "id_tb_apuracao_inconsistencia"},
    {"tb_apuracao_logenvio", "id_tb_apuracao_logenvio"},
};

// Stamps of the moment and of the account that ran the procedure differ between runs.
bool Volatile(const std::string& table, const std::string& column) {
  // Dump leaves these columns out in whatever table they occur.
  static const char* const Names[] = {"data_reapuracao", "usuario_reapuracao", "data_coleta", "usuario_apuracao"};
  for (const char* name : Names) {
    if (column == name) return true;
  }
  // The name "data" is too general to skip everywhere, so it is left out for this table alone.
  return table == "tb_apuracao_inconsistencia" && column == "data";
}

// One engine-neutral text per value: numbers by value, date-times in the SQLite form.
std::string Normalised(const TFieldValue& value) {
  // Brings the engines' different types for one value to one text: integer 5, real 5.0 and text
  // "5" all give 5, while text "abc" gives 'abc' in quotes. NULL stays unquoted, so it differs
  // from the text "NULL".
  if (IsNull(value)) return "NULL";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return fmt::format("{:.15g}", *real);
  if (const auto* time = std::get_if<TDateTime>(&value)) return time->ToSqlText();
  const std::string& text = std::get<std::string>(value);
  // Date-times may come back as text, so this form is tried before the number.
  if (auto time = TDateTime::ParseWireText(text)) return time->ToSqlText();
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12 kg" stays text. strtod skips leading blanks, so these are
  // ruled out separately and " 12" stays text as well.
  const bool numeric = !text.empty() && end == text.c_str() + text.size() && !IsBlank(text[0]);
  return numeric ? fmt::format("{:.15g}", parsed) : "'" + text + "'";
}

// Gives one line per row, such as "tb_apuracao: id_tb_apuracao=1 enviado=NULL". Sorting by the key
// makes two dumps comparable line by line, which also means that both runs must have given out the
// same keys.
std::vector<std::string> Dump(TDbConnection& db, const std::string& table, const std::string& key) {
  const TDataSet rows = TQuery("SELECT * FROM talvor_pec." + table + " ORDER BY " + key).Open(db);
  std::vector<std::string> lines;
  for (const TRow& row : rows.Rows()) {
    std::string line = table + ":";
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Lower case, because engines may report column names in different letter case and Volatile
      // compares exactly.
      const std::string name = Lower(rows.Fields()[i].Name);
      if (!Volatile(table, name)) line += " " + name + "=" + Normalised(row[i]);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> DumpStages(TDbConnection& db) {
  std::vector<std::string> lines;
  // The tables follow one another in a fixed order, so equal positions in two dumps stand for the
  // same table as long as the row counts agree.
  for (const auto& [table, key] : DumpedTables) {
    auto part = Dump(db, table, key);
    lines.insert(lines.end(), part.begin(), part.end());
  }
  return lines;
}

// Every package of the ERP, built again.
void ReprocessAll(TDbConnection& db) {
  // The declared field types matter: the std::get calls below throw if the date arrives as text
  // instead of a TDateTime.
  const TDataSet rows = TQuery("SELECT codigo_empresa, data_apuracao FROM talvor_pec.tb_apuracao ORDER BY id_tb_apuracao",
                               {{"codigo_empresa", TFieldType::Integer}, {"data_apuracao", TFieldType::DateTime}})
                            .Open(db);
  for (const TRow& row : rows.Rows()) ProcessPackage(db, std::get<std::int64_t>(row[0]), std::get<TDateTime>(row[1]));
}

// Passwords fixed for the tests, so that concurrent tests on one PostgreSQL server agree
// on the cluster-wide users account.
TErpInitOptions TestInit() {
  // TestInitOptions in ServerFixture.cpp holds the same values, and the two must stay equal.
  TErpInitOptions options;
  options.UsersPassword = "kvtestuserspassword0000020";
  options.RolePassword = "KORVANETESTROLEPASSWORD000029";
  return options;
}

TErpLogin TestLogin(const std::string& prefix) {
  const std::string name = test::UniqueName(prefix);
  // The database user keeps the lower-case part of the name; CheckLogins relies on that to see
  // that the ERP stores it in upper case.
  return TErpLogin{name + "@plant.test", "KV_" + name, "Senha-" + name, std::nullopt, {}};
}

// Leaves Login unset. Tests that need to know the login, or to share it between ERPs, set it
// themselves.
TSeedOptions SeedOf(TSeedKind kind, std::uint64_t seed = 1) {
  TSeedOptions options;
  options.Kind = kind;
  options.Seed = seed;
  options.Days = 12;
  return options;
}

// A fresh ERP on SQLite, or on the test PostgreSQL server.
struct TErp {
  // The factories set either Dir or Pg, and that member owns the storage Target points at. Keep
  // the TErp alive for as long as Target or a connection opened from it is in use.
  std::unique_ptr<test::TTempDir> Dir;
  std::unique_ptr<test::TPostgresDatabase> Pg;
  TErpTarget Target;

  static TErp Sqlite() {
    TErp erp;
    erp.Dir = std::make_unique<test::TTempDir>("korvane-erp");
    erp.Target = TErpTarget::Parse("sqlite3:" + (erp.Dir->Path() / "erp").string());
    return erp;
  }
  static TErp Postgres(const std::string& admin) {
    TErp erp;
    erp.Pg = std::make_unique<test::TPostgresDatabase>(admin);
    erp.Target = TErpTarget::Parse("postgresql:" + erp.Pg->ConnInfo());
    return erp;
  }
};

std::string Hold(TDbConnection& db, const std::string& sql) {
  const TDataSet rows = TQuery(sql).Open(db);
  return rows.RowCount() == 0 ? "<none>" : Normalised(rows.Rows().front()[0]);
}

}  // namespace

TEST(ErpTarget, RefusesWhatIsNoTarget) {
  // Covers an empty text, an unknown engine, a path without an engine, and both known engines with
  // nothing after the colon.
  for (const char* text : {"", "oracle:TALVOR", "sqlite3:", "/var/lib/erp", "postgresql:"}) {
    EXPECT_THROW(TErpTarget::Parse(text), EErpError) << text;
  }
  // The display text leaves out the user and the password, so it can appear in messages.
  EXPECT_EQ(TErpTarget::Parse("postgresql:host=h user=u password=p dbname=d").Display(), "postgresql:dbname='d' host='h'");
}

TEST(ErpInit, SeedBeforeInitAndInitTwiceFailWithAHint) {
  test::TTempDir dir;
  const TErpTarget target = TErpTarget::Parse("sqlite3:" + (dir.Path() / "erp").string());
  try {
    // The folder does not exist yet. The refusal has to name the command that creates the ERP, not
    // merely fail.
    SeedErp(target, SeedOf(TSeedKind::Demo));
    FAIL() << "seed before init";
  } catch (const EErpError& error) {
    EXPECT_NE(std::string(error.what()).find("korvane-erp init"), std::string::npos) << error.what();
  }
  InitErp(target, TestInit());
  // A second initialisation must refuse rather than start over on existing data.
  EXPECT_THROW(InitErp(target, TestInit()), EErpError);
  TErpInitOptions bad = TestInit();
  bad.RolePassword = "lowercase";
  // A separate folder, so that the refusal can come only from the password and not from the ERP
  // created above.
  test::TTempDir other;
  EXPECT_THROW(InitErp(TErpTarget::Parse("sqlite3:" + other.Path().string() + "/x"), bad), EErpError);
}

namespace fs = std::filesystem;

// The mask keeps the set-id and sticky bits along with the nine access bits, so a missing set_gid
// on the folder shows up in the comparison.
fs::perms ModeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The SQLite files hold the password hashes: whatever the umask, they are their owner's
// only, or shared with the group the server runs as when one is named.
TEST(ErpInit, SqliteFilesAreTheOwnersOrTheNamedGroups) {
  constexpr auto OwnerFile = fs::perms::owner_read | fs::perms::owner_write;
  constexpr auto GroupFile = OwnerFile | fs::perms::group_read | fs::perms::group_write;
  constexpr auto GroupFolder = fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid;
  // The process's own group is used because its files can be given to that group without root
  // rights.
  const ::group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  // The group name is copied into a std::string here, since getgrgid returns a buffer that a later
  // lookup may overwrite.
  const struct {
    std::string Group;
    fs::perms File, Folder;
  } cases[] = {{"", OwnerFile, fs::perms::owner_all}, {own->gr_name, GroupFile, GroupFolder}};
  // The umask belongs to the whole process. The checks in the loop are EXPECT, not ASSERT, so a
  // failed one still reaches the line that puts the old value back.
  const ::mode_t umask = ::umask(0);  // the widest: nothing narrows what SQLite would create
  for (const auto& c : cases) {
    SCOPED_TRACE("group '" + c.Group + "'");
    test::TTempDir dir;
    const fs::path folder = dir.Path() / "erp";
    TErpInitOptions options = TestInit();
    options.Group = c.Group;
    InitErp(TErpTarget::Parse("sqlite3:" + folder.string()), options);
    EXPECT_EQ(ModeOf(folder), c.Folder);
    for (const std::string& schema : ErpLayout().SqliteSchemas) EXPECT_EQ(ModeOf(folder / (schema + ".db")), c.File) << schema;
    // Holds in both cases: naming a group opens the databases to it, but not this file.
    EXPECT_EQ(ModeOf(folder / "korvane-erp.ini"), OwnerFile) << "the settings stay the owner's";
  }
  ::umask(umask);
  test::TTempDir dir;
  TErpInitOptions unknown = TestInit();
  unknown.Group = "kv-no-such-group";
  EXPECT_THROW(InitErp(TErpTarget::Parse("sqlite3:" + (dir.Path() / "erp").string()), unknown), EErpError);
}

TEST(ErpSecrets, GeneratedPasswordsAreLongAndGivenOnesShortAreRefused) {
  // All three generators have to satisfy the minimum length that is demanded of passwords given by
  // hand.
  for (const std::string& password : {RandomUsersPassword(), RandomRolePassword(), RandomLoginPassword()}) {
    EXPECT_GE(password.size(), MinPasswordLength) << password;
  }
  const struct {
    // The first two are too short. The third is long enough, but in capitals, where the users
    // password has to be in lower case. A password left out is generated, so each case has one
    // thing wrong.
    std::optional<std::string> Users, Role;
  } refused[] = {{"kvtest7", std::nullopt}, {std::nullopt, "SHORTROLEPASSWORD"}, {"UPPERCASEUSERSPASSWORD00", std::nullopt}};
  for (const auto& c : refused) {
    // A new folder per case, so that no refusal can come from an ERP that is already there.
    test::TTempDir dir;
    TErpInitOptions options;
    options.UsersPassword = c.Users;
    options.RolePassword = c.Role;
    EXPECT_THROW(InitErp(TErpTarget::Parse("sqlite3:" + (dir.Path() / "erp").string()), options), EErpError);
  }
}

// A password reaches korvane-erp from the command line, a file or the environment; the
// first two exclude each other.
TEST(ErpSecrets, PasswordsFromTheCommandLineAFileOrTheEnvironment) {
  test::TTempDir dir;
  const fs::path file = dir.Path() / "password";
  const fs::path empty = dir.Path() / "empty";
  // Only the first line counts, and its Windows line end must go too: the expected value is
  // "from-the-file", without the carriage return.
  std::ofstream(file) << "from-the-file\r\nsecond line\n";
  // A file whose first line is empty is refused; it does not stand for an empty password.
  std::ofstream(empty) << "\n";
  constexpr const char* Env = "KORVANE_ERP_TEST_PASSWORD";
  ::setenv(Env, "from-the-environment", 1);
  // The environment variable is set during all the cases, so the refusals of the empty and the
  // missing file also show that a bad file does not quietly fall back on the environment.
  const struct {
    std::optional<std::string> Value;
    std::optional<fs::path> File;
    std::optional<std::string> Expected;  // std::nullopt: refused
  } cases[] = {
      {"from-the-line", std::nullopt, "from-the-line"},
      {std::nullopt, file, "from-the-file"},
      {std::nullopt, std::nullopt, "from-the-environment"},
      {"from-the-line", file, std::nullopt},
      {std::nullopt, empty, std::nullopt},
      {std::nullopt, dir.Path() / "missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value.value_or("-") + " / " + (c.File ? c.File->filename().string() : "-"));
    const TSecretSources sources{"--password", c.Value, c.File, Env};
    if (c.Expected) {
      EXPECT_EQ(ReadSecret(sources), c.Expected);
    } else {
      EXPECT_THROW(ReadSecret(sources), EErpError);
    }
  }
  ::unsetenv(Env);
  // With no source at all the answer is std::nullopt and not an error, which leaves the decision
  // to the caller.
  EXPECT_EQ(ReadSecret({"--password", std::nullopt, std::nullopt, Env}), std::nullopt);
}

// Every database of a PostgreSQL server shares its roles: ERPs initialised at the same time
// (tests in parallel, a plant's test and production ERPs) may create the same new account
// at once, and each must still succeed.
// Without a password given, the ones that lose the race take the winner's.
TEST(ErpInit, InitialisationsAtTheSameTimeShareTheServersNewAccount) {
  KORVANE_REQUIRE_POSTGRES(admin);
  constexpr int Count = 6;
  // Two rounds: in the first all six bring the same password, in the second each has to find out
  // which password won.
  for (const bool given : {true, false}) {
    TErpInitOptions options = TestInit();
    if (!given) options.UsersPassword.reset();
    // A new account name for each round; with the first round's name the account would exist
    // already and there would be no race.
    options.UsersAccount = test::UniqueName("KV_SHARED");
    std::vector<TErp> erps;
    // The databases are created before any thread starts, so that the initialisations themselves
    // overlap.
    for (int i = 0; i < Count; ++i) erps.push_back(TErp::Postgres(admin));
    // Sized in advance: each thread writes only its own elements, so no lock is needed, and the
    // vectors must not grow while threads run.
    std::vector<std::string> failures(Count), passwords(Count);
    std::vector<std::thread> threads;
    for (int i = 0; i < Count; ++i) {
      threads.emplace_back([&, i] {
        // An exception that escapes a thread ends the whole process, so its text is kept and
        // checked after the join.
        try {
          passwords[i] = InitErp(erps[i].Target, options).UsersPassword;
        } catch (const std::exception& error) {
          failures[i] = error.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < Count; ++i) {
      EXPECT_EQ(failures[i], "") << "initialisation " << i << (given ? " with" : " without") << " a password";
      EXPECT_EQ(passwords[i], passwords[0]) << "initialisation " << i;
      // Reads the password back from each database, because an ERP could return the right one and
      // still have stored another.
      EXPECT_EQ(LoadSecrets(*OpenErp(erps[i].Target, TErpOpen::Existing), erps[i].Target).UsersPassword, passwords[0]);
    }
  }
}

// A second ERP on the same PostgreSQL server takes the users account of the first with its
// password, and an initialisation whose password does not open the account changes nothing.
TEST(ErpInit, AnotherErpsUsersAccountIsSharedNeverChanged) {
  KORVANE_REQUIRE_POSTGRES(admin);
  TErp first = TErp::Postgres(admin), second = TErp::Postgres(admin), third = TErp::Postgres(admin);
  TErpInitOptions options;
  options.UsersAccount = test::UniqueName("KV_SHARED");
  // No password is given, so the first ERP generates one and the second has to come back with the
  // same.
  const TErpSecrets firstSecrets = InitErp(first.Target, options);
  const TErpSecrets secondSecrets = InitErp(second.Target, options);
  EXPECT_EQ(secondSecrets.UsersPassword, firstSecrets.UsersPassword);
  // Only a denied login means false. Any other error, such as an unreachable server, leaves the
  // lambda and fails the test instead of passing for a wrong password.
  const auto opens = [&](const std::string& password) {
    try {
      TDbConnection::Open(TDbAlias{"ERP", TDbEngine::PostgreSql, first.Target.ServerConnection()}, ErpLayout(),
                          options.UsersAccount, password);
      return true;
    } catch (const ELoginDenied&) {
      return false;
    }
  };
  EXPECT_TRUE(opens(firstSecrets.UsersPassword));

  TErpInitOptions wrong = options;
  // In the right form for a users password, so the refusal comes from the account's existing
  // password and not from the rules on length or letters.
  wrong.UsersPassword = "anotherpasswordof24chars";
  try {
    InitErp(third.Target, wrong);
    FAIL() << "an account another ERP uses was taken with another password";
  } catch (const EErpError& error) {
    const std::string message = error.what();
    // The message has to give both the cause and the option that offers a way out.
    EXPECT_NE(message.find("exists already on this PostgreSQL server"), std::string::npos) << message;
    EXPECT_NE(message.find("--users-account"), std::string::npos) << message;
  }
  // The pair shows that the failed attempt left the account's password alone: the old one still
  // opens it and the new one does not.
  EXPECT_TRUE(opens(firstSecrets.UsersPassword));
  EXPECT_FALSE(opens(*wrong.UsersPassword));
  // Nothing was created: the same database takes the right password.
  wrong.UsersPassword = firstSecrets.UsersPassword;
  // InitErp refuses a database that is already initialised, so success here proves the failed
  // attempt left nothing behind.
  EXPECT_EQ(InitErp(third.Target, wrong).UsersPassword, firstSecrets.UsersPassword);
}

TEST(ErpInit, UnreachableServerIsAClearError) {
  // Nothing is expected to listen on port 1, and the timeout of two seconds keeps the test short
  // where packets are dropped instead of refused.
  const TErpTarget target = TErpTarget::Parse("postgresql:host=127.0.0.1 port=1 dbname=x connect_timeout=2");
  try {
    InitErp(target, TestInit());
    FAIL() << "no server";
  } catch (const EErpError& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot open postgresql:"), std::string::npos) << error.what();
  }
}

TEST(ErpSeed, SameSeedSameRowsOtherSeedOtherRows) {
  std::map<int, std::vector<std::string>> dumps;
  // Runs 0 and 1 share seed 7 and must agree; run 2 has seed 8 and must differ. Each run gets an
  // ERP of its own.
  const std::pair<int, std::uint64_t> runs[] = {{0, 7}, {1, 7}, {2, 8}};
  for (const auto& [run, seed] : runs) {
    TErp erp = TErp::Sqlite();
    InitErp(erp.Target, TestInit());
    TSeedOptions options = SeedOf(TSeedKind::Demo, seed);
    // The login is new in each run, so the table compared must not depend on it.
    options.Login = TestLogin("seed");
    SeedErp(erp.Target, options);
    auto db = OpenErp(erp.Target, TErpOpen::Existing);
    // Compares a source table, which holds what the seed generated, and not the stages that
    // processing derives from it.
    dumps[run] = Dump(*db, "src_ap_escala_animais", "id_src");
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_NE(dumps[0], dumps[2]);
}

TEST(ErpSeed, ScaleSeedIsProportional) {
  TErp erp = TErp::Sqlite();
  InitErp(erp.Target, TestInit());
  TSeedOptions options = SeedOf(TSeedKind::Scale);
  options.AnimalsPerDay = 120;
  options.Days = 2;
  SeedErp(erp.Target, options);
  auto db = OpenErp(erp.Target, TErpOpen::Existing);
  // Two companies, two days, everything processed and pending.
  EXPECT_EQ(Hold(*db, "SELECT count(*) FROM talvor_pec.tb_apuracao WHERE enviado IS NULL"), "4");
  // 2 companies x 2 days x 120 animals = 480; the box items counted next come to one per animal.
  EXPECT_EQ(Hold(*db, "SELECT count(*) FROM talvor_pec.tb_ap_escala_animais"), "480");
  EXPECT_EQ(Hold(*db, "SELECT count(*) FROM talvor_pec.tb_ap_prod_caixas_item"), "480");
  // Equal minimum and maximum mean that each process with entries has exactly five. A process
  // without entries forms no group and does not show here.
  EXPECT_EQ(Hold(*db, "SELECT min(n) || '/' || max(n) FROM (SELECT count(*) AS n FROM talvor_pec.tb_ap_prod_proces_entrada"
                      " GROUP BY id_tb_ap_prod_proces)"),
            "'5/5'");
}

// Reprocessing keeps what the service accepted and rebuilds the rest.
void CheckReprocess(const TErp& erp, const std::string& processingUser) {
  auto db = OpenErp(erp.Target, TErpOpen::Existing);
  // The earliest package of company 90, used as a subquery by the two key queries that follow.
  const std::string package =
      "(SELECT id_tb_apuracao FROM talvor_pec.tb_apuracao WHERE codigo_empresa = 90 AND data_apuracao = "
      "(SELECT min(data_apuracao) FROM talvor_pec.tb_apuracao WHERE codigo_empresa = 90))";
  // Smallest and largest key of the processes that carry an integration id. Rows that were deleted
  // and inserted again would get new keys and change this text.
  const std::string kept = "SELECT min(id_tb_ap_prod_proces) || '/' || max(id_tb_ap_prod_proces) FROM talvor_pec.tb_ap_prod_proces"
                           " WHERE id_integracao_processo IS NOT NULL AND id_tb_ap_prod IN"
                           " (SELECT id_tb_ap_prod FROM talvor_pec.tb_ap_prod WHERE id_tb_apuracao = " + package + ")";
  // The counterpart, for processes without an integration id: here the smallest key has to change.
  const std::string rebuilt = "SELECT min(id_tb_ap_prod_proces) FROM talvor_pec.tb_ap_prod_proces"
                              " WHERE id_integracao_processo IS NULL AND id_tb_ap_prod IN"
                              " (SELECT id_tb_ap_prod FROM talvor_pec.tb_ap_prod WHERE id_tb_apuracao = " + package + ")";
  // For packages already sent, the smallest stage key shows whether rows were replaced and the
  // count shows whether some were lost or added.
  const std::string sentStages = "SELECT min(e.id_tb_apuracao_escala) || '/' || count(*) FROM talvor_pec.tb_apuracao_escala e"
                                 " JOIN talvor_pec.tb_apuracao a ON a.id_tb_apuracao = e.id_tb_apuracao WHERE a.enviado = 1";
  const std::string keptBefore = Hold(*db, kept);
  const std::string rebuiltBefore = Hold(*db, rebuilt);
  const std::string sentBefore = Hold(*db, sentStages);
  // Seeding must leave the reprocessing stamp empty; otherwise the check after the second run
  // would prove nothing.
  EXPECT_EQ(Hold(*db, "SELECT count(*) FROM talvor_pec.tb_apuracao WHERE data_reapuracao IS NOT NULL"), "0");

  ReprocessAll(*db);

  EXPECT_EQ(Hold(*db, kept), keptBefore) << "rows carrying an integration id keep their keys";
  EXPECT_NE(Hold(*db, rebuilt), rebuiltBefore) << "rows without one are rebuilt";
  EXPECT_EQ(Hold(*db, sentStages), sentBefore) << "stages of a sent package are kept";
  // With no stage of a sent package, min gives NULL and so does the whole text. The comparison
  // above would then hold without testing anything.
  EXPECT_NE(sentBefore, "NULL");
  EXPECT_EQ(Hold(*db, "SELECT count(*) FROM talvor_pec.tb_apuracao WHERE data_reapuracao IS NULL"), "0");
  // Equal minimum and maximum show that one user stamped all the packages that have a stamp, and
  // the check before it shows that none lacks one.
  EXPECT_EQ(Hold(*db, "SELECT min(usuario_reapuracao) || '/' || max(usuario_reapuracao) FROM talvor_pec.tb_apuracao"),
            "'" + processingUser + "/" + processingUser + "'");
}

TEST(ErpProcess, ReprocessKeepsIntegratedRowsOnSqlite) {
  TErp erp = TErp::Sqlite();
  InitErp(erp.Target, TestInit());
  // The edge seed supplies what CheckReprocess looks for: company 90, processes with and without
  // an integration id, and sent packages.
  SeedErp(erp.Target, SeedOf(TSeedKind::Edge));
  CheckReprocess(erp, "KORVANE_ERP");
}

TEST(ErpProcess, ReprocessKeepsIntegratedRowsOnPostgres) {
  KORVANE_REQUIRE_POSTGRES(admin);
  TErp erp = TErp::Postgres(admin);
  InitErp(erp.Target, TestInit());
  SeedErp(erp.Target, SeedOf(TSeedKind::Edge));
  auto db = OpenErp(erp.Target, TErpOpen::Existing);
  // The account depends on the connection string of the test server, so its name is asked of the
  // server, in the upper case in which the procedure records it.
  const TDataSet user = TQuery("SELECT upper(session_user) AS u", {{"u", TFieldType::String}}).Open(*db);
  CheckReprocess(erp, std::get<std::string>(user.Rows().front()[0]));
}

TEST(ErpProcess, BothEnginesHoldTheSameRowsAfterProcessingTwice) {
  KORVANE_REQUIRE_POSTGRES(admin);
  std::vector<std::vector<std::string>> dumps;
  TErp sqlite = TErp::Sqlite();
  TErp postgres = TErp::Postgres(admin);
  // One login for both ERPs, so that a name made unique per call cannot become a difference
  // between the engines.
  const TErpLogin login = TestLogin("same");
  for (TErp* erp : {&sqlite, &postgres}) {
    InitErp(erp->Target, TestInit());
    TSeedOptions demo = SeedOf(TSeedKind::Demo, 3);
    demo.Login = login;
    SeedErp(erp->Target, demo);
    // Both seeds go into the same ERP, so the comparison covers ordinary days as well as the edge
    // cases.
    SeedErp(erp->Target, SeedOf(TSeedKind::Edge, 3));
    auto db = OpenErp(erp->Target, TErpOpen::Existing);
    ReprocessAll(*db);
    dumps.push_back(DumpStages(*db));
  }
  // Must hold before the loop, which uses the size of the first dump to index the second as well.
  ASSERT_EQ(dumps[0].size(), dumps[1].size());
  // Stops at the first difference, since one missing or extra row would make the rows after it
  // differ too.
  for (std::size_t i = 0; i < dumps[0].size(); ++i) ASSERT_EQ(dumps[0][i], dumps[1][i]) << "row " << i;
}

// The server's road in: config.ini, the users connection, a login, the role.
void CheckLogins(const TErp& erp) {
  InitErp(erp.Target, TestInit());
  TSeedOptions edge = SeedOf(TSeedKind::Edge);
  const TErpLogin login = TestLogin("login");
  edge.Login = login;
  SeedErp(erp.Target, edge);
  // Not in the ERP's own folder, because an ERP on PostgreSQL has none.
  const std::filesystem::path config = std::filesystem::temp_directory_path() / (test::UniqueName("config") + ".ini");
  WriteServerConfig(erp.Target, config);
  const TDbSettings settings = TDbSettings::Load(config);
  // The settings are in memory by now. Removing the file before the first check means a failed
  // assertion cannot leave it behind.
  std::filesystem::remove(config);
  // From here on the test uses what the server would read from the file and not the ERP's own
  // target, so a wrong config.ini shows up as a failed login.
  const TDbAlias& alias = settings.Resolve(settings.UsersConnection.Alias);

  auto users =
      TDbConnection::Open(alias, ErpLayout(), settings.UsersConnection.User, settings.UsersConnection.Password);
  // The quotes keep DATABASE in capitals, which PostgreSQL would otherwise fold to lower case.
  TQuery lookup("SELECT username, \"DATABASE\" FROM meridel.usuarios_korvane WHERE email = :email",
                {{"username", TFieldType::String}, {"DATABASE", TFieldType::String}});
  lookup.SetParam("email", login.Email);
  const TDataSet found = lookup.Open(*users);
  // An ASSERT, because the next check reads row 0.
  ASSERT_EQ(found.RowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(found.Rows()[0][0]), Upper(login.DbUser));

  EXPECT_THROW(TDbConnection::Open(alias, ErpLayout(), login.DbUser, login.Password + "x"), EDbError);
  auto session = TDbConnection::Open(alias, ErpLayout(), login.DbUser, login.Password);
  // The login itself is right here; the role's password alone is wrong. The successful path below
  // uses a new connection and not the one on which this failed.
  EXPECT_THROW(session->SetRole(TDbRole{settings.Role.Name, settings.Role.Password + "X"}), EDbError);
  auto user = TDbConnection::Open(alias, ErpLayout(), login.DbUser, login.Password);
  // The role comes before any work on the plant's tables: the login alone has no right to them, as
  // the PostgreSQL part below checks.
  user->SetRole(settings.Role);
  user->SetLanguageParameters();
  ProcessPackage(*user, EdgeCompany, TDateTime::FromParts(2018, 11, 5));
  // Taking a number from a sequence needs a right of its own, so it is tried separately from the
  // tables.
  EXPECT_GT(user->NextSequenceValue("talvor_pec.sq_tb_apuracao_logenvio"), 0);
  if (erp.Target.Engine == TDbEngine::PostgreSql) {
    // The companies a user may work with follow its own login.
    EXPECT_EQ(Hold(*user, "SELECT count(*) FROM talvor.empresas_permitidas"), "1");
    // Without the role password a login is no member of the role: it can neither set the
    // role itself nor read the plant's tables, and the role's grant to a session that set
    // it with the password is not left behind for others.
    auto bare = TDbConnection::Open(alias, ErpLayout(), login.DbUser, login.Password);
    EXPECT_THROW(bare->Execute("SET ROLE " + Lower(settings.Role.Name)), EDbError);
    EXPECT_THROW(Hold(*bare, "SELECT count(*) FROM talvor_pec.tb_apuracao"), EDbError);
    auto admin = OpenErp(erp.Target, TErpOpen::Existing);
    // The session "user" is still open with its role set, so a membership that lasted longer than
    // the setting of the role would be counted here.
    EXPECT_EQ(Hold(*admin, "SELECT count(*) FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member"
                           " WHERE u.rolname = '" + Lower(login.DbUser) + "'"),
              "0");
  }
}

// The temporary ERP lives until the call returns, so its folder is there for all the checks and
// goes afterwards.
TEST(ErpLogin, RightPasswordOpensWrongOneFailsOnSqlite) { CheckLogins(TErp::Sqlite()); }

TEST(ErpLogin, RightPasswordOpensWrongOneFailsOnPostgres) {
  KORVANE_REQUIRE_POSTGRES(admin);
  CheckLogins(TErp::Postgres(admin));
}
