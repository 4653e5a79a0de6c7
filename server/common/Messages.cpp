/*
 * Builds messages by setting the caller's values into fixed sentences, each function returning a
 * new string that owns its text. The functions share no state and may be called in any order; the
 * views they take are read only during the call. Several return a fragment rather than a sentence,
 * and the caller nests it in another function's argument, so punctuation, capitals and spaces at
 * the edges of a text matter as much as its words. Braces inside an argument are copied as plain
 * text, but a finished message must itself be passed on as an argument, not as a format string.
 */
#include "server/common/Messages.h"

#include <fmt/format.h>

namespace korvane::server_messages {

std::string CompanyNotGranted(std::string_view company) {
  return fmt::format("Acesso negado: o usuário não tem permissão para a empresa {}.", company);
}
std::string CompanyMissing(std::string_view company) { return fmt::format("A empresa {} não existe.", company); }
// The noun brings its own article, since Portuguese articles follow gender: "a caixa" and "12"
// give "Acesso negado: a caixa 12 não é de uma empresa do usuário." A bare noun would leave the
// sentence without one.
std::string RowNotOfUsersCompany(std::string_view noun, std::string_view key) {
  return fmt::format("Acesso negado: {} {} não é de uma empresa do usuário.", noun, key);
}
std::string LogCompanyNotGranted(std::string_view company) {
  return fmt::format("company {} is not one of the user's companies", company);
}
std::string LogCompanyMissing(std::string_view company) { return fmt::format("company {} does not exist", company); }
// An empty company picks the first wording, because the second would leave a gap where the company
// stands. "box", "12" and "3" give "box 12 belongs to company 3, not one of the user's companies";
// with no company it is "box 12 belongs to no package".
std::string LogRowNotOfUsersCompany(std::string_view noun, std::string_view key, std::string_view company) {
  if (company.empty()) return fmt::format("{} {} belongs to no package", noun, key);
  return fmt::format("{} {} belongs to company {}, not one of the user's companies", noun, key, company);
}

// Opens with a capital article, so it fits only at the start of a sentence. Messages that name the
// package further in write "pacote {}" themselves.
std::string PackageName(std::int64_t package) { return fmt::format("O pacote {}", package); }
// A clause with a small first letter and no full stop: ClaimHeld and ClaimHeldRefusing put it
// after their semicolon and close the sentence.
std::string ClaimLapse(std::string_view expiresAt, std::int64_t seconds) {
  return fmt::format("a reserva expira às {} (daqui a {} s, pelo relógio do banco de dados)", expiresAt, seconds);
}
// The lapse argument is expected to be ClaimLapse's text. Package 7, owner "ana" and since
// "14:15:09" give "O pacote 7 já está sendo enviado por ana desde 14:15:09; a reserva expira às
// …".
std::string ClaimHeld(std::int64_t package, std::string_view owner, std::string_view since, std::string_view lapse) {
  return fmt::format("{} já está sendo enviado por {} desde {}; {}.", PackageName(package), owner, since, lapse);
}
// The refusal follows "e", so it must read on from there without a capital or full stop, as
// RebuildRefused and RowsWriteRefused do.
std::string ClaimHeldRefusing(std::int64_t package, std::string_view owner, std::string_view since,
                              std::string_view what, std::string_view lapse) {
  return fmt::format("{} está sendo enviado por {} desde {} e {}; {}.", PackageName(package), owner, since, what,
                     lapse);
}
std::string ClaimLapsedOrReleased(std::int64_t package) {
  return fmt::format("A reserva do pacote {} não é mais deste envio: ela expirou ou foi liberada.", package);
}
// "às" stands right before the last value, so it has to be a time of day in text form; a full date
// would not read correctly there.
std::string ClaimTakenByAnother(std::int64_t package, std::string_view owner, std::string_view at) {
  return fmt::format(
      "A reserva do pacote {} não é mais deste envio: ela expirou e o pacote foi reservado por {} às {}.", package,
      owner, at);
}
std::string PackageRebuiltAfterLapse(std::int64_t package, std::string_view at) {
  return fmt::format(
      "{} foi reprocessado às {}, depois que a reserva deste envio expirou: os dados deste envio não existem mais e "
      "ele parou.",
      PackageName(package), at);
}
// The lower limit of 1 is part of the wording and only the upper one is passed in. The limit comes
// before the measured length, and both have the same type, so swapped arguments compile: 60 and 75
// give "deve ter de 1 a 60 caracteres; tem 75."
std::string OwnerTextLength(std::string_view what, std::size_t most, std::size_t length) {
  return fmt::format("{} deve ter de 1 a {} caracteres; tem {}.", what, most, length);
}
// Takes text, not a number, because the value reported is one that could not be read as a number;
// it is shown as received.
std::string ProcessNotWhole(std::string_view process) {
  return fmt::format("O número do processo de quem envia o pacote não é um número inteiro: {}", process);
}
std::string PackageKeyNotWhole(std::string_view key) {
  return fmt::format("O identificador do pacote não é um número inteiro positivo: {}", key);
}
std::string PackageMissing(std::int64_t package) { return PackageName(package) + " não existe."; }
// No full stop follows the error, so the message ends with whatever punctuation the error text
// has.
std::string ClaimNotTaken(std::int64_t package, std::string_view error) {
  return fmt::format("Não foi possível reservar o pacote {}: {}", package, error);
}
std::string RowNotOfClaimedPackage(std::string_view key, std::int64_t package) {
  return fmt::format("A linha {} não é do pacote {}, o pacote reservado por este envio.", key, package);
}

std::string UnknownDelta(std::string_view name) {
  return fmt::format("ApplyChanges: ID de Tabela não encontrado {}", name);
}
std::string DatabaseTile(std::string_view alias) { return fmt::format("Banco: {}", alias); }

std::string NotAColumn(std::string_view name, std::string_view table) {
  return fmt::format("'{}' is not a column of {}", name, table);
}
std::string ChangeWritesNoColumn(std::string_view table) {
  return fmt::format("The change writes no column of {}", table);
}
std::string ChangeWithoutOldKey(std::string_view key) {
  return fmt::format("The change has no old value of the key {}", key);
}
std::string ChangeEmptiesKey(std::string_view key) { return fmt::format("The change leaves the key {} empty", key); }
std::string InsertWithoutKey(std::string_view key) {
  return fmt::format("The inserted row has no value of the key {}", key);
}
// A fragment that stands for one row inside ValueAlreadyRecorded and IdentifiersChanged, hence no
// capital or full stop of its own: table "box", column "id_pk" and key "42" give "box with id_pk =
// 42".
std::string RowName(std::string_view table, std::string_view keyColumn, std::string_view key) {
  return fmt::format("{} with {} = {}", table, keyColumn, key);
}
std::string NoSuchRow(std::string_view table, std::string_view keyColumn, std::string_view key) {
  return fmt::format("No row of {} has {} = {}", table, keyColumn, key);
}
// The quotes keep an empty value visible as ''. The value found comes before the value wanted:
// "status", the row "box with id_pk = 42", "B" and "A" end in "status of box with id_pk = 42
// already holds 'B', not 'A'".
std::string ValueAlreadyRecorded(std::string_view column, std::string_view row, std::string_view held,
                                 std::string_view wanted) {
  return fmt::format("The row changed during the send: {} of {} already holds '{}', not '{}'", column, row, held,
                     wanted);
}
std::string IdentifiersChanged(std::string_view row) {
  return fmt::format(
      "The row changed during the send: the recorded identifiers of {} changed while this change was "
      "written",
      row);
}
// The change number is printed as passed, so the caller settles whether counting starts at 0 or 1.
std::string ChangeFailed(std::string_view errorClass, std::string_view delta, std::size_t change,
                         std::string_view message) {
  return fmt::format("{} {}: change {}: {}", errorClass, delta, change, message);
}
// The cause comes first, so the failure that led to the undo stays in the message beside the
// undo's own error.
std::string UndoFailedToo(std::string_view cause, std::string_view error) {
  return fmt::format("{}; undoing the statement failed too: {}", cause, error);
}

// Quotes the rejected text itself, while ValueNotOfKind names the sort of value. PortNotInteger
// shares this wording, so a change here alters that message too.
std::string TextNotOfKind(std::string_view text, std::string_view kind) {
  return fmt::format("'{}' is not a valid {} value", text, kind);
}
std::string ValueNotOfKind(std::string_view value, std::string_view kind) {
  // The empty check must come first, since front() on an empty view is undefined. The test looks
  // at the first letter and knows lower-case vowels only: "integer" gets "An", "number" gets "A".
  const bool vowel = !value.empty() && std::string_view("aeiou").find(value.front()) != std::string_view::npos;
  return fmt::format("{} {} is not a valid {} value", vowel ? "An" : "A", value, kind);
}
// The number arrives as digits because it may not fit the integer type it was meant for;
// 2147483648 is already one past the largest 32-bit value.
std::string OutsideInt32(std::string_view digits) {
  return fmt::format("{} is outside the range of a 32-bit integer value", digits);
}
std::string PayloadRowWithKey(std::string_view key) { return fmt::format("the row with id_pk {}", key); }
// The payload texts nest from the inside out. PayloadRowWithKey("42") placed here with query "Q"
// gives "the row with id_pk 42 of Q"; PayloadInRow adds PayloadField's "field 'c': …" after a
// comma, and PayloadOfStage puts the method in front of it all.
std::string PayloadRowOfQuery(std::string_view row, std::string_view query) {
  return fmt::format("{} of {}", row, query);
}
std::string PayloadRowLinked(std::string_view query, std::string_view linkColumn, std::string_view link) {
  return fmt::format("a row of {} with {} {}", query, linkColumn, link);
}
std::string PayloadInRow(std::string_view row, std::string_view error) { return fmt::format("{}, {}", row, error); }
// Names the link column but not its value, unlike PayloadRowLinked, which identifies the row by
// that value.
std::string PayloadLinkField(std::string_view query, std::string_view linkColumn, std::string_view error) {
  return fmt::format("a row of {}, field '{}': {}", query, linkColumn, error);
}
std::string PayloadField(std::string_view column, std::string_view error) {
  return fmt::format("field '{}': {}", column, error);
}
std::string PayloadOfStage(std::string_view method, std::string_view error) {
  return fmt::format("{}: {}", method, error);
}

std::string ContentMissing(std::string_view fileName) {
  return fmt::format("O conteudo do arquivo \"{}\" nao foi enviado", fileName);
}
std::string ContentNotBase64(std::string_view fileName) {
  return fmt::format("O conteudo do arquivo \"{}\" nao esta em Base64", fileName);
}
std::string MemberNotFound(std::string_view name) { return fmt::format("Value '{}' not found", name); }
std::string InvalidFieldValue(std::string_view value, std::string_view field) {
  return fmt::format("Valor [{}] inválido para o campo [{}]", value, field);
}
std::string PrintServerError(std::string_view host, std::string_view port, std::string_view message) {
  return fmt::format("Print Server ({}:{}): {}", host, port, message);
}

std::string SettingNegative(std::string_view section, std::string_view key) {
  return fmt::format("Setting [{}] {} must not be negative", section, key);
}
std::string SettingOutOfRange(std::string_view section, std::string_view key, long long least, long long most) {
  return fmt::format("Setting [{}] {} must be between {} and {}", section, key, least, most);
}
std::string SettingBelow(std::string_view section, std::string_view key, std::string_view other) {
  return fmt::format("Setting [{}] {} must not be below {}", section, key, other);
}
// Section and key are fixed in the wording, so this serves one setting only. The minimum comes
// before the configured value: 30 and 10 give "must be at least 30, not 10".
std::string ClaimSecondsTooFew(long long least, long long seconds) {
  return fmt::format("Setting [Send] ClaimSeconds must be at least {}, not {}", least, seconds);
}
std::string RoleNameMissing(std::string_view file) {
  return fmt::format(
      "config.ini ({}) has no [Role] Name: the role every login sets after it logs in is required "
      "(korvane-erp config writes it)",
      file);
}

// The hint follows the bracket with no space between, so an empty hint leaves no trace and a
// filled one must bring its own leading space, as DidYouMean and BelongsIn do.
std::string UnknownSection(std::string_view place, std::string_view section, std::string_view hint) {
  return fmt::format("{}: unknown section [{}]{}", place, section, hint);
}
std::string LineBeforeSection(std::string_view place, std::string_view line) {
  return fmt::format("{}: '{}' comes before any [section]", place, line);
}
std::string NotKeyValue(std::string_view place, std::string_view line) {
  return fmt::format("{}: '{}' is not a key=value line", place, line);
}
// Key comes before section here, while NotWholeNumber takes section before key. All are string
// views, so a swap compiles and merely misleads the reader. "P", "Prot", "Log" and
// DidYouMean("Port") give "P: unknown key Prot in [Log] (did you mean Port?)".
std::string UnknownKey(std::string_view place, std::string_view key, std::string_view section, std::string_view hint) {
  return fmt::format("{}: unknown key {} in [{}]{}", place, key, section, hint);
}
std::string NotWholeNumber(std::string_view place, std::string_view section, std::string_view key,
                           std::string_view value) {
  return fmt::format("{}: [{}] {} is not a whole number: '{}'", place, section, key, value);
}
std::string DidYouMean(std::string_view name) { return fmt::format(" (did you mean {}?)", name); }
std::string BelongsIn(std::string_view section) { return fmt::format(" (it belongs in [{}])", section); }
std::string InFile(std::string_view file, std::string_view error) { return fmt::format("{}: {}", file, error); }
// Starts at the bracket, without the word "Setting" that SettingNegative has, so it reads well
// after a prefix such as the one InFile adds.
std::string KeyNegative(std::string_view section, std::string_view key) {
  return fmt::format("[{}] {} must not be negative", section, key);
}
std::string KeyRange(std::string_view section, std::string_view key, long long least, long long most) {
  return fmt::format("[{}] {} must be {} to {}", section, key, least, most);
}
std::string KeyAtLeast(std::string_view section, std::string_view key, long long least) {
  return fmt::format("[{}] {} must be at least {}", section, key, least);
}
std::string KeyNeeds(std::string_view section, std::string_view key, std::string_view other) {
  return fmt::format("[{}] {} needs {}", section, key, other);
}
std::string KeyFault(std::string_view section, std::string_view key, std::string_view fault) {
  return fmt::format("[{}] {}: {}", section, key, fault);
}
// The accepted levels are spelled out in the text, so it has to change together with the set of
// levels the check accepts.
std::string LogLevelInvalid(std::string_view key, std::string_view value) {
  return fmt::format("[Log] {} must be debug, info, warning or error, not '{}'", key, value);
}

std::string HealthNoAnswer(long long milliseconds) { return fmt::format("no answer within {} ms", milliseconds); }
std::string FaultOfStep(std::string_view fault, std::string_view step, std::string_view message) {
  return fmt::format("{}: {}: {}", fault, step, message);
}
// The step must be a noun that reads on after "at the"; FaultOfStep sets it between colons
// instead.
std::string FaultAtStep(std::string_view fault, std::string_view step, std::string_view message) {
  return fmt::format("{} at the {}: {}", fault, step, message);
}
std::string HealthAfterLogin(std::string_view callers) {
  return fmt::format("{}: the last caller's login, after it logged in: {}", HealthFailed, callers);
}
// "it" is the users table, which this text does not name, so the words placed before it have to.
std::string HealthNotInUsersTable(std::string_view email) { return fmt::format("{} is not in it", email); }
std::string HealthRoleNotTried(std::string_view role, std::string_view account) {
  return fmt::format("role {} not granted to the [UsersConnection] account {}, so its password was not tried", role,
                     account);
}
std::string PasswordFileUnreadable(std::string_view file, std::string_view reason) {
  // Without a reason the colon is dropped too, so the message does not end in a dangling ": ".
  if (reason.empty()) return fmt::format("cannot read the password file '{}'", file);
  return fmt::format("cannot read the password file '{}': {}", file, reason);
}

// Ends in a colon and a space because the outcome is appended on the same line: "ana" followed by
// CheckStepsOk reads "login ana: login, role, language block and ping ok". CheckDatabaseUser and
// CheckAlias end the same way.
std::string CheckLogin(std::string_view email) { return fmt::format("login {}: ", email); }
std::string CheckDatabaseUser(std::string_view user, std::string_view alias) {
  return fmt::format("database user {} on alias {}: ", user, alias);
}
std::string CheckUnknownUsersAlias(std::string_view alias) {
  return fmt::format("users table: users of database alias '{}', which [Databases] does not have, cannot log in",
                     alias);
}
std::string CheckUsersKnown(std::size_t users) {
  return fmt::format("users table: {} users, every database alias known", users);
}
std::string CheckUsersUnreadable(std::string_view error) {
  return fmt::format("users table: cannot be read with the [UsersConnection] account: {}", error);
}
std::string CheckNoAliases(std::string_view file) {
  return fmt::format("{}: no database alias in [Databases]: every call that needs the database fails", file);
}
std::string CheckSettingsRead(std::string_view file, std::string_view aliases) {
  return fmt::format("{}: settings read; aliases {}", file, aliases);
}
std::string CheckAlias(std::string_view alias, std::string_view engine) {
  return fmt::format("alias {} ({}): ", alias, engine);
}

std::string PortNotInteger(std::string_view text) { return TextNotOfKind(text, "integer"); }
// Takes an int, so the text has already been read as a number by this point; text that is no
// number belongs to PortNotInteger.
std::string PortOutOfRange(int port) { return fmt::format("Port {} is out of range", port); }
std::string BrowserNotOpened(std::string_view url) { return fmt::format("Could not open {} in the browser", url); }

std::string PageUnreadable(std::string_view file) { return fmt::format("Cannot read {}", file); }

std::string WindowNotInstalled(std::string_view program) {
  return fmt::format(
      "korvane: the control window is not installed ({}; it is the package korvane-window). Run "
      "korvane --headless to serve without it.",
      program);
}
// Already starts with "korvane: ", as WindowNotInstalled does; passing either through ProgramError
// would print the prefix twice.
std::string CannotStart(std::string_view program, std::string_view reason) {
  return fmt::format("korvane: cannot start {}: {}", program, reason);
}
std::string ProgramError(std::string_view error) { return fmt::format("korvane: {}", error); }

}  // namespace korvane::server_messages
