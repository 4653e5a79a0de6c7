/*
 * Offers each text in one of two forms: an inline constexpr string_view where nothing varies, and
 * a function returning a std::string where values go in. The constants need no initialisation at
 * run time and have one definition however many files include them. Code that throws wraps a
 * constant in std::string first, while a function's result can be passed on directly. A text and
 * the check that leads to it stand apart, so limits written into a sentence have to be kept equal
 * to the check by hand.
 */
#pragma once
// korvane-erp's own texts: what it tells the operator who runs it, its errors and its report
// lines. Code that throws or prints a message of its own takes its text from here.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::erp {

// ---------------------------------------------------------------------------------------
// The command line and its report

std::string MsgInvalidDate(std::string_view text);
// RunSeed counts the choices and throws this for none as well as for two or three. A scale of 0 or
// less counts as not chosen, so "--scale 0" on its own ends here too.
inline constexpr std::string_view MsgChooseOneSeed = "Choose exactly one of --demo, --edge or --scale N (N > 0)";
// Thrown for a password from the option or its file when no login is named; one that comes from
// the environment variable is ignored instead.
inline constexpr std::string_view MsgPasswordWithLogin = "--password goes with --login";
// environment is the name of the variable, not its content.
std::string MsgLoginNeedsPassword(std::string_view environment);
std::string MsgCreated(std::string_view erp, std::string_view account, std::string_view alias, std::string_view role);
// engine is what stands before the first colon of the target, for example "sqlite3".
std::string MsgSeeded(std::string_view engine, unsigned long long seed);
std::string MsgLogin(std::string_view email);
std::string MsgLoginPassword(std::string_view password);
std::string MsgAlsoLogin(std::string_view email);
std::string MsgPackageBuilt(long long company, std::string_view day);
std::string MsgWrote(std::string_view file);
std::string MsgFailed(std::string_view error);  // "korvane-erp: " + error
std::string MsgEdgePackage(std::string_view package, long long company, std::string_view day, std::string_view holds);

// What korvane-erp show prints: a heading per list ("Companies (2)") and one line per row.
std::string MsgShowHeader(std::string_view erp, std::string_view alias, std::string_view account, std::string_view role);
// rows is the number shown in brackets after the title; the constants below serve as titles.
std::string MsgShowList(std::string_view title, std::size_t rows);
inline constexpr std::string_view MsgCompanies = "Companies";
inline constexpr std::string_view MsgLogins = "Logins";
inline constexpr std::string_view MsgPackages = "Packages";
inline constexpr std::string_view MsgDaysWithoutPackage = "Days with source data and no package";
std::string MsgCompanyLine(std::string_view code, std::string_view name, std::string_view tradeName,
                           std::string_view cnpj);
std::string MsgLoginLine(std::string_view email, std::string_view user, std::string_view alias,
                         std::string_view company);
inline constexpr std::string_view MsgPending = "pending";
inline constexpr std::string_view MsgSent = "sent";
// The longest of the three states, with exactly the 16 characters that MsgPackageLine reserves for
// the state column. A longer state would need that width raised.
inline constexpr std::string_view MsgSentWithErrors = "sent with errors";
std::string MsgPackageLine(std::string_view company, std::string_view day, std::string_view package,
                           std::string_view state, bool reprocessed, std::string_view inconsistencies);
std::string MsgOpenDayLine(std::string_view company, std::string_view day);

// ---------------------------------------------------------------------------------------
// Targets, accounts and secrets

std::string MsgInvalidConnInfo(std::string_view message);
std::string MsgUnknownTarget(std::string_view scheme);
inline constexpr std::string_view MsgTargetEmpty = "The target names no folder or connection string";
std::string MsgErpExistsInFolder(std::string_view target);
std::string MsgErpExistsInDatabase(std::string_view target);
std::string MsgNoErpInFolder(std::string_view target);
std::string MsgNoErpInDatabase(std::string_view target);
std::string MsgCannotOpen(std::string_view target, std::string_view error);
std::string MsgCannotInitialise(std::string_view target, std::string_view error);
std::string MsgCannotSeed(std::string_view target, std::string_view error);
std::string MsgCannotShare(std::string_view group, std::string_view error);
std::string MsgCannotGive(std::string_view owner, std::string_view error);
inline constexpr std::string_view MsgGroupOwnerSqliteOnly =
    "--group and --owner are for a sqlite3 target: on PostgreSQL the server reaches the ERP through its logins";
inline constexpr std::string_view MsgOdbcPostgresOnly =
    "--odbc serves a PostgreSQL ERP only: a SQLite ERP's functions live in this program, not in a driver";
// RandomUsersPassword makes 24 characters of this alphabet, which lies within these limits.
inline constexpr std::string_view MsgUsersPasswordForm =
    "The users-connection password must be 20 to 128 lower-case letters and digits";
// RandomRolePassword makes 29 characters, one below the upper limit given here.
inline constexpr std::string_view MsgRolePasswordForm =
    "The role password must be 20 to 30 upper-case letters and digits";
inline constexpr std::string_view MsgAliasForm = "The alias must be one word without '=', ';' or brackets";
std::string MsgInvalidAccountName(std::string_view name);
std::string MsgCannotQuote(std::string_view error);
std::string MsgCannotHash(std::string_view error);
// The users account exists on the server already: the password given does not open it, or
// the ERPs that use it (`erps`, "" when none does) hold none that does.
std::string MsgAccountPasswordWrong(std::string_view account);
std::string MsgAccountPasswordNotHeld(std::string_view account, std::string_view erps);
inline constexpr std::string_view MsgLoginEmailLength = "A login needs an e-mail of 1 to 50 characters";
inline constexpr std::string_view MsgLoginPasswordMissing = "A login needs a password";
// Belongs to a SQLite ERP, whose settings are a file. A PostgreSQL ERP without stored settings is
// reported through MsgSettingsLack instead.
std::string MsgSettingsFileMissing(std::string_view file);
// Names one key, the first that LoadSecrets misses in the order of its field table; others may be
// missing as well.
std::string MsgSettingsLack(std::string_view key);
std::string MsgValueOrFile(std::string_view option);
std::string MsgOptionEmpty(std::string_view option);
std::string MsgPasswordFileUnreadable(std::string_view file, std::string_view option);
std::string MsgPasswordFileEmpty(std::string_view file);
// RandomPassword throws this as soon as the generator fails once, so no shorter or weaker password
// is returned.
inline constexpr std::string_view MsgRandomFailed = "The system's random generator failed";
std::string MsgCannotWriteSource(std::string_view what, std::string_view error);
std::string MsgCannotWriteRows(std::string_view table, std::string_view error);
std::string MsgScriptMissing(std::string_view path);

}  // namespace korvane::erp
