/*
 * Turns values into the operator's sentences with fmt::format and hands each back as a new
 * std::string; nothing is printed or stored here. Line ends are left to the caller, except in
 * MsgCreated, which brings its own. Nearly all parameters are string_views, so two arguments in
 * the wrong order still compile and show up only in the text. The two messages about an existing
 * account end in one shared piece of advice, kept in a constant between them.
 */
#include "tools/korvane-erp/lib/ErpMessages.h"

#include <fmt/format.h>

namespace korvane::erp {

// The quotes around the value make an empty text or stray blanks visible: an empty date reads
// "Invalid date ''".
std::string MsgInvalidDate(std::string_view text) { return fmt::format("Invalid date '{}': use YYYY-MM-DD", text); }
std::string MsgLoginNeedsPassword(std::string_view environment) {
  return fmt::format("--login needs its password: --password-file FILE, {} or --password", environment);
}
// Four lines, the last with its own line end, so RunInit adds none. erp goes in twice: in the
// first line and inside the config command, which the operator can then copy. The passwords
// themselves are not shown, only how to get them.
std::string MsgCreated(std::string_view erp, std::string_view account, std::string_view alias, std::string_view role) {
  return fmt::format(
      "ERP created at {}\nUsers connection: {} (alias {})\nRole: {}\n"
      "Passwords are kept for 'korvane-erp config {} --out config.ini'.\n",
      erp, account, alias, role, erp);
}
std::string MsgSeeded(std::string_view engine, unsigned long long seed) {
  return fmt::format("Seeded {} ERP (seed {})", engine, seed);
}
std::string MsgLogin(std::string_view email) { return fmt::format("Login: {}", email); }
// The two leading blanks set this off from MsgLogin, which RunSeed prints just before on the same
// line.
std::string MsgLoginPassword(std::string_view password) { return fmt::format("  password: {}", password); }
std::string MsgAlsoLogin(std::string_view email) { return fmt::format("Also: {} (same password)", email); }
std::string MsgPackageBuilt(long long company, std::string_view day) {
  return fmt::format("Package of company {} on {} built", company, day);
}
std::string MsgWrote(std::string_view file) { return fmt::format("Wrote {}", file); }
std::string MsgFailed(std::string_view error) { return fmt::format("korvane-erp: {}", error); }
// package is text and not a number because EdgeNotes passes "?" for a day that has no package row.
std::string MsgEdgePackage(std::string_view package, long long company, std::string_view day, std::string_view holds) {
  return fmt::format("edge package {} (company {}, {}): {}", package, company, day, holds);
}

std::string MsgShowHeader(std::string_view erp, std::string_view alias, std::string_view account, std::string_view role) {
  return fmt::format("ERP {} (alias {}, users connection {}, role {})", erp, alias, account, role);
}
std::string MsgShowList(std::string_view title, std::size_t rows) { return fmt::format("{} ({})", title, rows); }
// The width 3 is a minimum: code 1 is padded to "  1", while a code of four digits is printed
// whole and pushes the rest of its line one place to the right.
std::string MsgCompanyLine(std::string_view code, std::string_view name, std::string_view tradeName,
                           std::string_view cnpj) {
  return fmt::format("  {:>3}  {}  ({}, CNPJ {})", code, name, tradeName, cnpj);
}
// The widths line up the columns of consecutive rows. A value longer than its width is not cut, so
// an e-mail of 45 characters shifts the rest of its own line by five.
std::string MsgLoginLine(std::string_view email, std::string_view user, std::string_view alias,
                         std::string_view company) {
  return fmt::format("  {:<40} database user {:<20} alias {:<8} default company {}", email, user, alias, company);
}
// Strings are left-aligned by default, so the numbers, which arrive as text, ask for ">" to line
// up on the right. The reprocessed mark carries its own two blanks, so a row without it shows no
// gap for it.
std::string MsgPackageLine(std::string_view company, std::string_view day, std::string_view package,
                           std::string_view state, bool reprocessed, std::string_view inconsistencies) {
  return fmt::format("  company {:>3}  {}  package {:>6}  {:<16}{}  {} inconsistencies", company, day, package, state,
                     reprocessed ? "  reprocessed" : "", inconsistencies);
}
// Starts with the same pattern as MsgPackageLine, so company and day stand in the same columns in
// both lists.
std::string MsgOpenDayLine(std::string_view company, std::string_view day) {
  return fmt::format("  company {:>3}  {}", company, day);
}

std::string MsgInvalidConnInfo(std::string_view message) {
  return fmt::format("Invalid PostgreSQL connection string: {}", message);
}
std::string MsgUnknownTarget(std::string_view scheme) {
  return fmt::format("Unknown target '{}': use sqlite3:DIR or postgresql:CONNINFO", scheme);
}
std::string MsgErpExistsInFolder(std::string_view target) {
  return fmt::format("An ERP already exists at {}: choose an empty folder", target);
}
std::string MsgErpExistsInDatabase(std::string_view target) {
  return fmt::format("An ERP already exists at {}: use another database", target);
}
// The target appears again inside the suggested command, which is complete for a folder.
std::string MsgNoErpInFolder(std::string_view target) {
  return fmt::format("No ERP at {}: run 'korvane-erp init {}' first", target, target);
}
// Unlike the folder text, the suggested command leaves the target out; the operator has to add the
// connection string.
std::string MsgNoErpInDatabase(std::string_view target) {
  return fmt::format("No ERP at {}: run 'korvane-erp init' on it first", target);
}
std::string MsgCannotOpen(std::string_view target, std::string_view error) {
  return fmt::format("Cannot open {}: {}", target, error);
}
std::string MsgCannotInitialise(std::string_view target, std::string_view error) {
  return fmt::format("Cannot initialise {}: {}", target, error);
}
std::string MsgCannotSeed(std::string_view target, std::string_view error) {
  return fmt::format("Cannot seed {}: {}", target, error);
}
std::string MsgCannotShare(std::string_view group, std::string_view error) {
  return fmt::format("Cannot share the ERP with the group {}: {}", group, error);
}
std::string MsgCannotGive(std::string_view owner, std::string_view error) {
  return fmt::format("Cannot give the ERP to {}: {}", owner, error);
}
// The limits are plain words in this sentence, so a change to the rule for account names needs a
// change here too.
std::string MsgInvalidAccountName(std::string_view name) {
  return fmt::format(
      "Invalid database user name '{}': use up to 30 letters, digits, '_' or '$', starting with a letter", name);
}
std::string MsgCannotQuote(std::string_view error) { return fmt::format("Cannot quote a value: {}", error); }
std::string MsgCannotHash(std::string_view error) { return fmt::format("Cannot hash a password: {}", error); }

namespace {

// Starts with a blank because both users put it straight after a full stop. It is passed as an
// argument and not joined to the format string, so braces in it would be printed as they are.
constexpr std::string_view NeverChanged =
    " korvane-erp never changes an account that another ERP may use: name another account with --users-account, or "
    "drop this one if no ERP uses it any more.";

}  // namespace

std::string MsgAccountPasswordWrong(std::string_view account) {
  return fmt::format(
      "The account {} exists already on this PostgreSQL server, and the users password given does not "
      "open it. Give its password (another ERP's 'korvane-erp config' shows it as [UsersConnection] "
      "Password), or leave the password out to take it from the ERP that uses the account.{}",
      account, NeverChanged);
}
// erps chooses between two sentences: empty means that no ERP on the server holds the password,
// otherwise the text is put after "database" as it comes, so several names have to be joined by
// the caller. Both variants lead to --users-password-file.
std::string MsgAccountPasswordNotHeld(std::string_view account, std::string_view erps) {
  if (erps.empty())
    return fmt::format(
        "The account {} exists already on this PostgreSQL server, and no ERP on the server holds its "
        "password. Give its password with --users-password-file.{}",
        account, NeverChanged);
  return fmt::format(
      "The account {} exists already on this PostgreSQL server, used by the ERP in database {}, whose "
      "settings hold no password that opens it. Give its password with --users-password-file.{}",
      account, erps, NeverChanged);
}
std::string MsgSettingsFileMissing(std::string_view file) {
  return fmt::format("The ERP's settings file {} is missing", file);
}
std::string MsgSettingsLack(std::string_view key) { return fmt::format("The ERP's settings lack {}", key); }
// Takes the bare option and adds "-file" itself: "--password" gives "Give --password or
// --password-file, not both". Passing the -file name would double the ending.
std::string MsgValueOrFile(std::string_view option) {
  return fmt::format("Give {} or {}-file, not both", option, option);
}
std::string MsgOptionEmpty(std::string_view option) { return fmt::format("{} is empty", option); }
// option is again the name without "-file", here to tell the operator which of several password
// files is meant.
std::string MsgPasswordFileUnreadable(std::string_view file, std::string_view option) {
  return fmt::format("Cannot read the password file {} of {}-file", file, option);
}
std::string MsgPasswordFileEmpty(std::string_view file) {
  return fmt::format("The password file {} holds no password", file);
}
std::string MsgCannotWriteSource(std::string_view what, std::string_view error) {
  return fmt::format("Cannot write source rows ({}): {}", what, error);
}
std::string MsgCannotWriteRows(std::string_view table, std::string_view error) {
  return fmt::format("Cannot write rows of {}: {}", table, error);
}
std::string MsgScriptMissing(std::string_view path) {
  return fmt::format("korvane-erp was built without the SQL script {}", path);
}

}  // namespace korvane::erp
