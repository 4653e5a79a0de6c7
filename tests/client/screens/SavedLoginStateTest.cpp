// The login page's saved state: the record's bytes both ways (the layout is pinned byte for
// byte, and damaged or older records are read as far as they go), its file on disk, the
// credential account name and the credential stores.

#include "client/screens/SavedLoginState.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace korvane {

// Takes a login through three stages: it is packed into bytes and unpacked again, bytes are
// written to, read from and cleared from a file in a temporary folder, and passwords are kept
// under an account name built from the login's fields. The pinned layout and the damaged records
// are put together by hand, not by the encoder, so a mistake made alike in encoder and decoder
// still shows. Decoded logins are compared whole, and the printer here lets gtest show both sides
// field by field. It must stand in the login type's own namespace, because gtest finds it by
// argument-dependent lookup.
void PrintTo(const TSavedLogin& login, std::ostream* out) {
  *out << "{Custom=" << login.Custom << " SSL=" << login.SSL << " DeveloperMode=" << login.DeveloperMode
       << " Server='" << login.Server << "' Port='" << login.Port << "' UserName='" << login.UserName
       << "' Password='" << login.Password << "' HasPasswordItem=" << login.HasPasswordItem << "}";
}

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Lowest byte first, whatever the machine's own byte order: 2 gives 02 00 00 00. The cast to
// unsigned makes the shifts of a negative number plain bit moves, so -1 gives four FF bytes.
std::string Int32(std::int32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
  return out;
}

// A string item shorter than 128 bytes: one length byte, then the text.
std::string Item(std::string_view text) { return static_cast<char>(text.size()) + std::string(text); }

// Password and HasPasswordItem keep the type's defaults; a case that expects either of them to be
// set does so itself.
TSavedLogin Login(bool custom, bool ssl, bool developerMode, std::string server, std::string port, std::string user) {
  TSavedLogin login;
  login.Custom = custom;
  login.SSL = ssl;
  login.DeveloperMode = developerMode;
  login.Server = std::move(server);
  login.Port = std::move(port);
  login.UserName = std::move(user);
  return login;
}

// --- The record ----------------------------------------------------------------------------

TEST(SavedLoginRecord, RoundTripsEverythingButThePassword) {
  struct TCase {
    const char* Name;
    TSavedLogin Login;
  };
  TSavedLogin withPassword = Login(true, true, false, "erp.plant", "8146", "ana");
  withPassword.Password = "segredo";
  const TCase cases[] = {
      {"plain", Login(true, false, false, "erp.plant", "8146", "ana")},
      {"password given", withPassword},
      {"UTF-8 text", Login(false, true, true, "frigorífico.local", "443", "usuário")},
      {"empty server and port", Login(false, false, true, "", "", "ana")},
      {"all empty", Login(false, false, false, "", "", "")},
      {"200-byte server", Login(true, true, true, std::string(200, 's'), "8146", "ana")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = EncodeSavedLogin(c.Login);
    if (!c.Login.Password.empty()) {
      // The password must not stand in the record as readable text, even when the login given to
      // the encoder carries one.
      EXPECT_EQ(bytes.find(c.Login.Password), std::string::npos);
    }

    const TSavedLoginRead read = DecodeSavedLogin(bytes);
    TSavedLogin expected = c.Login;
    expected.Password.clear();
    // The encoder writes a password item in any case, holding one blank. Decoding trims it to
    // nothing but still notes that the item was there, so the flag is expected even for logins
    // that never had a password.
    expected.HasPasswordItem = true;
    EXPECT_EQ(read.Format, SavedLoginFormat);
    EXPECT_FALSE(read.Damaged);
    EXPECT_EQ(read.Login, expected);
  }
}

TEST(SavedLoginRecord, LayoutOfASmallRecord) {
  // The trailing s covers the whole joined literal and keeps its zero bytes; without it the string
  // would end after the first byte. The pieces are split where text follows an escape, since
  // "\x0281" would be read as one hexadecimal number. In all 4 + 3 + 2 + 3 + 4 + 2 = 18 bytes.
  const std::string expected =
      "\x02\x00\x00\x00"  // format
      "\x01\x00\x01"      // custom, SSL, developer mode
      "\x01h"             // server
      "\x02" "81"         // port
      "\x03" "ana"        // user name
      "\x01 "s;           // password item
  EXPECT_EQ(EncodeSavedLogin(Login(true, false, true, "h", "81", "ana")), expected);
}

// Low seven bits go first, and the top bit says that another byte follows. For 200 the low bits
// are 72 (0x48), which with the top bit give C8, and the remaining 1 gives 01. 16384 is 1 shifted
// by 14, hence two empty groups, 80 80, and then 01.
TEST(SavedLoginRecord, LengthPrefixTakesSevenBitsPerByte) {
  struct TCase {
    std::size_t Length;
    std::string Prefix;
  };
  // The first row needs the s suffix: a plain "\x00" would become an empty string, and the prefix
  // check would compare nothing.
  const TCase cases[] = {
      {0, "\x00"s}, {127, "\x7F"}, {128, "\x80\x01"}, {200, "\xC8\x01"}, {16384, "\x80\x80\x01"},
  };
  // The user name's length starts after the format, the switches and two empty items.
  constexpr std::size_t UserAt = 4 + 3 + 1 + 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string bytes = EncodeSavedLogin(Login(false, false, false, "", "", std::string(c.Length, 'u')));
    EXPECT_EQ(bytes.substr(UserAt, c.Prefix.size()), c.Prefix);
    // The last 2 is the password item, a length byte and its blank. With 200 letters the record
    // has 9 + 2 + 200 + 2 = 213 bytes.
    EXPECT_EQ(bytes.size(), UserAt + c.Prefix.size() + c.Length + 2);
  }
}

TEST(SavedLoginRecord, TooShortForTheFormatNumberThrows) {
  // Lengths 0, 1 and 3, all below the four bytes of the format number. This is the one kind of
  // damage here that throws; once the format is read, damage is only flagged.
  for (const std::string& bytes : {""s, "\x02"s, "\x02\x00\x00"s}) {
    SCOPED_TRACE(bytes.size());
    try {
      DecodeSavedLogin(bytes);
      ADD_FAILURE() << "no exception";
    } catch (const ESavedLoginError& error) {
      EXPECT_NE(std::string(error.what()).find("curto demais"), std::string::npos) << error.what();
    }
  }
}

// Damage after the format number keeps the fields read before it and leaves the broken one at its
// default: a server announced with 5 bytes but holding "er" is not taken over in part.
TEST(SavedLoginRecord, DecodesOlderShorterAndDamagedRecords) {
  const std::string head = Int32(2) + "\x01\x00\x01"s;
  const std::string full = head + Item("erp") + Item("81") + Item("ana");
  const TSavedLogin defaults;
  // Takes the login by value, so a row's change never reaches the shared defaults or fullLogin
  // used by other rows.
  const auto with = [](TSavedLogin login, auto change) {
    change(login);
    return login;
  };
  const TSavedLogin fullLogin = Login(true, false, true, "erp", "81", "ana");
  const TSavedLogin untilPort = Login(true, false, true, "erp", "81", "");
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::int32_t Format;
    bool Damaged;
    TSavedLogin Login;
  };
  // A format below 2 holds just the user name, and what follows it is ignored without counting as
  // damage. The prefix FF FF FF FF 0F stands for 4294967295, above the largest signed 32-bit
  // number; FF FF FF FF 07 is exactly that largest number, 2147483647, but only three bytes
  // follow. The six-byte prefix is refused although its value is just 1. In the last row C3 opens
  // a two-byte UTF-8 character that "(" cannot complete.
  const TCase cases[] = {
      {"format 1: the user name only", Int32(1) + Item("ana") + Item("x"), 1, false,
       with(defaults, [](TSavedLogin& l) { l.UserName = "ana"; })},
      {"format 0", Int32(0) + Item("ana"), 0, false, with(defaults, [](TSavedLogin& l) { l.UserName = "ana"; })},
      {"negative format", Int32(-1) + Item("ana"), -1, false,
       with(defaults, [](TSavedLogin& l) { l.UserName = "ana"; })},
      {"format 1 without a user name", Int32(1), 1, true, defaults},
      {"format 2 without the password item", full, 2, false, fullLogin},
      {"a password item with blanks is trimmed", full + Item(" \tsenha \r\n"), 2, false,
       with(fullLogin, [](TSavedLogin& l) {
         l.Password = "senha";
         // The flag tells of the item's presence, not of its text: the row with a lone blank sets
         // it too, while the record ending after the user name leaves it off.
         l.HasPasswordItem = true;
       })},
      {"a later format reads like format 2", Int32(3) + full.substr(4) + Item(" "), 3, false,
       with(fullLogin, [](TSavedLogin& l) { l.HasPasswordItem = true; })},
      {"any nonzero switch byte is on", Int32(2) + "\x02\xFF\x00"s + Item("") + Item("") + Item(""), 2, false,
       Login(true, true, false, "", "", "")},
      {"ends after the format", Int32(2), 2, true, defaults},
      {"ends after one switch", Int32(2) + "\x01"s, 2, true, with(defaults, [](TSavedLogin& l) { l.Custom = true; })},
      {"ends after the switches", head, 2, true, Login(true, false, true, "", "", "")},
      {"server cut short", head + "\x05" "er", 2, true, Login(true, false, true, "", "", "")},
      {"ends after the server", head + Item("erp"), 2, true, Login(true, false, true, "erp", "", "")},
      {"ends after the port", head + Item("erp") + Item("81"), 2, true, untilPort},
      {"user name cut short", head + Item("erp") + Item("81") + "\x03" "an", 2, true, untilPort},
      {"password item cut short", full + "\x05" "s", 2, true, fullLogin},
      {"length prefix cut short", head + Item("erp") + Item("81") + "\x80"s, 2, true, untilPort},
      {"length prefix of six bytes", head + Item("erp") + Item("81") + "\x81\x80\x80\x80\x80\x00"s + "ana", 2, true,
       untilPort},
      {"length beyond 32 bits", head + Item("erp") + Item("81") + "\xFF\xFF\xFF\xFF\x0F" "ana", 2, true, untilPort},
      {"length beyond the end", head + Item("erp") + Item("81") + "\xFF\xFF\xFF\xFF\x07" "ana", 2, true, untilPort},
      {"user name not UTF-8", head + Item("erp") + Item("81") + Item("\xC3("), 2, true, untilPort},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSavedLoginRead read = DecodeSavedLogin(c.Bytes);
    EXPECT_EQ(read.Format, c.Format);
    EXPECT_EQ(read.Damaged, c.Damaged);
    EXPECT_EQ(read.Login, c.Login);
  }
}

// --- The file ------------------------------------------------------------------------------

class SavedLoginFileTest : public ::testing::Test {
protected:
  // The names in the folder, sorted.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FFolder.Path())) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so without the sort a comparison with a fixed list
    // could depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The mask also keeps the set-id and sticky bits, so equality with owner read and write means
  // exactly mode 0600.
  static fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

  test::TTempDir FFolder{"korvane-saved-login"};
  // Built from FFolder, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path FFile = SavedLoginFile(FFolder.Path());
};

TEST_F(SavedLoginFileTest, MissingFileReadsAsNothing) {
  // A missing file is an ordinary state and gives no value; a path that exists but cannot be read
  // throws instead.
  EXPECT_EQ(ReadSavedLoginBytes(FFile), std::nullopt);
  EXPECT_NO_THROW(ClearSavedLogin(FFile));
}

TEST_F(SavedLoginFileTest, WritesReadsAndClears) {
  const std::string record = EncodeSavedLogin(Login(true, false, false, "erp", "8146", "usuário"));
  WriteSavedLoginBytes(FFile, record);
  EXPECT_EQ(ReadSavedLoginBytes(FFile), record);
  EXPECT_EQ(Mode(FFile), fs::perms::owner_read | fs::perms::owner_write);
  // Comparing the whole folder, not just the one name, also catches a temporary file left behind
  // by the write.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"FM_TFormMenu_FormMenu.TMP"});

  ClearSavedLogin(FFile);
  EXPECT_FALSE(fs::exists(FFile));
}

TEST_F(SavedLoginFileTest, ReplacesALongerFileOpenToOthers) {
  // The unnamed stream closes at the end of this statement, so the 100 bytes are on disk before
  // the write under test. None of them may remain behind the 4 new ones.
  std::ofstream(FFile, std::ios::binary) << std::string(100, 'x');
  // Mode 0644 to begin with: the new record must not take over the replaced file's wider
  // permissions.
  fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  WriteSavedLoginBytes(FFile, "\x02\x00\x00\x00"s);
  EXPECT_EQ(ReadSavedLoginBytes(FFile), "\x02\x00\x00\x00"s);
  EXPECT_EQ(Mode(FFile), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"FM_TFormMenu_FormMenu.TMP"});
}

TEST_F(SavedLoginFileTest, FaultsThrowAndLeaveNoTemporaryFile) {
  // A folder where the file should be: it can be neither read, replaced nor removed.
  fs::create_directories(FFile / "inside");
  EXPECT_THROW(ReadSavedLoginBytes(FFile), std::runtime_error);
  EXPECT_THROW(WriteSavedLoginBytes(FFile, "bytes"), std::runtime_error);
  // The subfolder matters here, since an empty folder can be removed by std::filesystem::remove,
  // while one with contents makes it fail.
  EXPECT_THROW(ClearSavedLogin(FFile), std::runtime_error);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"FM_TFormMenu_FormMenu.TMP"});

  // A write does not create missing parent folders; that is left to SavedLoginFolder.
  EXPECT_THROW(WriteSavedLoginBytes(FFolder.Path() / "missing" / "file", "bytes"), std::runtime_error);
}

using test::TScopedEnvironment;

TEST_F(SavedLoginFileTest, FolderIsCreatedWhenMissing) {
  // The application name belongs to the whole process and is part of the folder's path, so it is
  // put back at the end for the tests that follow.
  const QString oldName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("korvane-saved-login"));
  {
    const TScopedEnvironment data("XDG_DATA_HOME", (FFolder.Path() / "data").string());
    const fs::path folder = SavedLoginFolder();
    EXPECT_EQ(folder, FFolder.Path() / "data" / "korvane-saved-login");
    EXPECT_TRUE(fs::is_directory(folder));
  }
  {
    // A plain file as the data home makes creating a folder below it fail even for root, which a
    // folder without write permission would not.
    std::ofstream(FFolder.Path() / "plain") << "a file, not a folder";
    const TScopedEnvironment data("XDG_DATA_HOME", (FFolder.Path() / "plain").string());
    try {
      SavedLoginFolder();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find((FFolder.Path() / "plain").string()), std::string::npos)
          << error.what();
    }
  }
  QCoreApplication::setApplicationName(oldName);
}

// --- Credentials ---------------------------------------------------------------------------

TEST(CredentialAccount, IsTheTrimmedUserServerAndPort) {
  struct TCase {
    TSavedLogin Login;
    std::string Account;
  };
  // Each part is trimmed before joining: the blanks in the second row would otherwise end up
  // around the "@" and ":", and the same login would lead to a different account.
  const TCase cases[] = {
      {Login(false, false, false, "erp.plant", "8146", "ana"), "ana@erp.plant:8146"},
      {Login(false, false, false, " erp.plant\t", "\n8146 ", "  ana "), "ana@erp.plant:8146"},
      {Login(false, false, false, "", "", "usuário"), "usuário@:"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Account);
    EXPECT_EQ(CredentialAccount(c.Login), c.Account);
  }
}

TEST(MemoryCredentialStore, KeepsOnePasswordPerAccount) {
  TMemoryCredentialStore memory;
  // The calls go through the base type, as for any store; only Count needs the memory store
  // itself.
  TCredentialStore& store = memory;
  EXPECT_EQ(store.ReadPassword("ana@erp:1"), std::nullopt);
  store.WritePassword("ana@erp:1", "first");
  store.WritePassword("ana@erp:1", "second");
  store.WritePassword("rui@erp:1", "other");
  EXPECT_EQ(store.ReadPassword("ana@erp:1"), "second");
  // Three writes but two accounts, as "second" replaced "first".
  EXPECT_EQ(memory.Count(), 2u);

  store.DeletePassword("ana@erp:1");
  // Deleting an account that was never stored is not an error.
  store.DeletePassword("nobody@erp:1");
  EXPECT_EQ(store.ReadPassword("ana@erp:1"), std::nullopt);
  EXPECT_EQ(store.ReadPassword("rui@erp:1"), "other");
}

TEST(MemoryCredentialStore, FailureMakesEveryCallThrow) {
  TMemoryCredentialStore store;
  store.WritePassword("ana@erp:1", "senha");
  store.SetFailure("no store");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"read", [&] { store.ReadPassword("ana@erp:1"); }},
      {"write", [&] { store.WritePassword("ana@erp:1", "nova"); }},
      {"delete", [&] { store.DeletePassword("ana@erp:1"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const ECredentialStoreError& error) {
      EXPECT_STREQ(error.what(), "no store");
    }
  }
  store.SetFailure("");
  // The refused calls changed nothing: "nova" was not written and the account was not deleted.
  EXPECT_EQ(store.ReadPassword("ana@erp:1"), "senha");
}

// With no session bus to reach, the desktop's store must report an error, not hang or crash.
TEST(KeychainCredentialStore, UnreachableStoreThrows) {
  test::TTempDir folder("korvane-keychain");
  // The socket named here does not exist in the new folder, so connecting to the bus fails. It is
  // set before the application and the store are made.
  const TScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.Path() / "no-bus").string());
  // QCoreApplication keeps a reference to argc and the argv pointer, so these are declared before
  // it and outlive it.
  int argc = 1;
  char name[] = "test_client_screens";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> application;
  // A process may have only one application object; if the test program already has one, that one
  // is used.
  if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

  // A deadline, should the store never answer: it stops the read's event loop.
  bool deadlinePassed = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    deadlinePassed = true;
    QCoreApplication::exit(1);
  });
  // 30000 ms, and the timer can fire only while an event loop runs, such as the one the read waits
  // in.
  deadline.start(30000);

  const auto store = NewKeychainCredentialStore();
  try {
    store->ReadPassword("ana@erp.plant:8146");
    ADD_FAILURE() << "no exception";
  } catch (const ECredentialStoreError& error) {
    // Only the opening is compared, because the rest of the text depends on what the desktop
    // reports.
    EXPECT_TRUE(std::string_view(error.what()).starts_with("O cofre de senhas da área de trabalho não pôde ser lido: ")) << error.what();
  }
  // A read cut off by the deadline could also end in the expected exception; this tells it from a
  // store that answered by itself.
  EXPECT_FALSE(deadlinePassed);
}

}  // namespace
}  // namespace korvane
