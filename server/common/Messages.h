#pragma once
// The server's own texts: the messages callers read in error replies (in Portuguese, as the
// client shows them), the texts of the errors its checks raise, and the lines it logs for
// operators. Code that answers, throws or logs a message of its own takes its text here;
// the log lines are format strings, each argument named in the comment above it.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::server_messages {

// ---------------------------------------------------------------------------------------
// Logins

inline constexpr std::string_view LoginError = "Usuário ou senha inválidos!";
// The session's database login was needed before any was made (TMeridel).
inline constexpr std::string_view LoginRequired =
    "A sessão não fez login no banco de dados: chame LoginMeridel ou LoginMeridelDesktop antes.";

// account, peer, failures, "from the address" or "of the account from the address", ms
inline constexpr std::string_view LogLoginSlowed =
    "Login of account '{}' from {} refused without trying: {} failures in a row ({}), slowed for {} ms more";
inline constexpr std::string_view LogSlowedFromAddress = "from the address";
inline constexpr std::string_view LogSlowedForAccount = "of the account from the address";
// account, peer, failures of the account from the address, failures of the address, reason
inline constexpr std::string_view LogLoginFailed =
    "Login of account '{}' from {} failed ({} in a row for the account from the address, {} from the address): {}";

// ---------------------------------------------------------------------------------------
// Rights

// How a refusal and the log name a kind of row.
struct TRowNoun {
  std::string_view Refusal;
  std::string_view Log;
};
inline constexpr TRowNoun RowPackage{"o pacote", "package"};
inline constexpr TRowNoun RowProcessedProduct{"o produto processado", "processed product"};
inline constexpr TRowNoun RowBox{"a caixa", "box"};
inline constexpr TRowNoun RowShipment{"a movimentação", "shipment"};
inline constexpr TRowNoun RowInconsistency{"a inconsistência", "inconsistency"};
inline constexpr TRowNoun RowSendLog{"o registro de log", "send-log row"};

std::string CompanyNotGranted(std::string_view company);
std::string CompanyMissing(std::string_view company);
// noun: how the refusal names the row ("o pacote", "a caixa").
std::string RowNotOfUsersCompany(std::string_view noun, std::string_view key);
// method, e-mail, database user, peer, what was refused in the log's words
inline constexpr std::string_view LogRefused = "Refused TKorvane.{} to {} (database user {}) from {}: {}";
std::string LogCompanyNotGranted(std::string_view company);
std::string LogCompanyMissing(std::string_view company);
// noun: how the log names the row ("package", "box"); company empty: the row hangs on no package.
std::string LogRowNotOfUsersCompany(std::string_view noun, std::string_view key, std::string_view company);

// ---------------------------------------------------------------------------------------
// Package claims and the writes they fence

std::string PackageName(std::int64_t package);  // "O pacote 7"
// "a reserva expira às 14:20:09 (daqui a 45 s, pelo relógio do banco de dados)"
std::string ClaimLapse(std::string_view expiresAt, std::int64_t seconds);
std::string ClaimHeld(std::int64_t package, std::string_view owner, std::string_view since, std::string_view lapse);
// A claim held by another send, when `what` is refused ("não pode ser reprocessado agora").
std::string ClaimHeldRefusing(std::int64_t package, std::string_view owner, std::string_view since,
                              std::string_view what, std::string_view lapse);
inline constexpr std::string_view RebuildRefused = "não pode ser reprocessado agora";
inline constexpr std::string_view RowsWriteRefused = "suas linhas não podem ser alteradas agora";
std::string ClaimLapsedOrReleased(std::int64_t package);
std::string ClaimTakenByAnother(std::int64_t package, std::string_view owner, std::string_view at);
std::string PackageRebuiltAfterLapse(std::int64_t package, std::string_view at);
inline constexpr std::string_view OwnerName = "O nome de quem envia o pacote";
inline constexpr std::string_view OwnerHost = "O nome da máquina de quem envia o pacote";
// what: OwnerName or OwnerHost.
std::string OwnerTextLength(std::string_view what, std::size_t most, std::size_t length);
std::string ProcessNotWhole(std::string_view process);
std::string PackageKeyNotWhole(std::string_view key);
std::string PackageMissing(std::int64_t package);
std::string ClaimNotTaken(std::int64_t package, std::string_view error);
std::string RowNotOfClaimedPackage(std::string_view key, std::int64_t package);
// package, process, host, new owner
inline constexpr std::string_view LogClaimTakenOver =
    "The claim of package {} by process {} on {}, which is gone, was taken over by {}";

// ---------------------------------------------------------------------------------------
// Edits and date processing

std::string UnknownDelta(std::string_view name);  // "ApplyChanges: ID de Tabela não encontrado " + name
inline constexpr std::string_view DateAlreadyProcessed = "Apuração já realizada para essa data.";
inline constexpr std::string_view DateProcessed = "Apuração realizada com sucesso.";
inline constexpr std::string_view DateReprocessed = "Apuração reprocessada com sucesso.";
inline constexpr std::string_view DateNotFound = "Data não encontrada.";
std::string DatabaseTile(std::string_view alias);  // "Banco: " + alias

// The delta applier's checks.
std::string NotAColumn(std::string_view name, std::string_view table);
std::string ChangeWritesNoColumn(std::string_view table);
std::string ChangeWithoutOldKey(std::string_view key);
std::string ChangeEmptiesKey(std::string_view key);
std::string InsertWithoutKey(std::string_view key);
inline constexpr std::string_view UnknownChangeKind = "Unknown change kind";
std::string RowName(std::string_view table, std::string_view keyColumn, std::string_view key);
std::string NoSuchRow(std::string_view table, std::string_view keyColumn, std::string_view key);
// row: RowName.
std::string ValueAlreadyRecorded(std::string_view column, std::string_view row, std::string_view held,
                                 std::string_view wanted);
std::string IdentifiersChanged(std::string_view row);
// One line of the applier's error list: "<class> <delta>: change <n>: <message>".
std::string ChangeFailed(std::string_view errorClass, std::string_view delta, std::size_t change,
                         std::string_view message);
std::string UndoFailedToo(std::string_view cause, std::string_view error);
// Stage payloads: a value with no payload form, and where it was met.
std::string TextNotOfKind(std::string_view text, std::string_view kind);    // "'x' is not a valid date value"
std::string ValueNotOfKind(std::string_view value, std::string_view kind);  // "A number is not a valid …"
inline constexpr std::string_view NumberWithoutPayloadForm = "An infinite or NaN number has no payload form";
std::string OutsideInt32(std::string_view digits);
std::string PayloadRowWithKey(std::string_view key);  // "the row with id_pk 42"
inline constexpr std::string_view PayloadRowKeyUnreadable = "a row whose id_pk is unreadable";
std::string PayloadRowOfQuery(std::string_view row, std::string_view query);  // row + " of " + query
std::string PayloadRowLinked(std::string_view query, std::string_view linkColumn, std::string_view link);
std::string PayloadInRow(std::string_view row, std::string_view error);  // row + ", " + error
std::string PayloadLinkField(std::string_view query, std::string_view linkColumn, std::string_view error);
std::string PayloadField(std::string_view column, std::string_view error);
std::string PayloadOfStage(std::string_view method, std::string_view error);

inline constexpr std::string_view ServerWithoutTime = "The database server did not tell its date and time";

// ---------------------------------------------------------------------------------------
// Notifications and the print relay (TMeridel)

inline constexpr std::string_view FileNameMissing = "Informar o nome do arquivo anexado";
// O conteudo do arquivo "<name>" nao foi enviado
std::string ContentMissing(std::string_view fileName);
// O conteudo do arquivo "<name>" nao esta em Base64
std::string ContentNotBase64(std::string_view fileName);
// Value '<name>' not found
std::string MemberNotFound(std::string_view name);
// Valor [<value>] inválido para o campo [<field>]
std::string InvalidFieldValue(std::string_view value, std::string_view field);
// Print Server (<host>:<port>): <message>
std::string PrintServerError(std::string_view host, std::string_view port, std::string_view message);
inline constexpr std::string_view PrintReplyMethod = "Do Print";
inline constexpr std::string_view NotificationFailed = "Erro";  // the reply's "status"

// ---------------------------------------------------------------------------------------
// Settings

std::string SettingNegative(std::string_view section, std::string_view key);
std::string SettingOutOfRange(std::string_view section, std::string_view key, long long least, long long most);
std::string SettingBelow(std::string_view section, std::string_view key, std::string_view other);
std::string ClaimSecondsTooFew(long long least, long long seconds);
std::string RoleNameMissing(std::string_view file);

// ---------------------------------------------------------------------------------------
// The settings file (config.ini) as the host reads it

std::string UnknownSection(std::string_view place, std::string_view section, std::string_view hint);
std::string LineBeforeSection(std::string_view place, std::string_view line);
std::string NotKeyValue(std::string_view place, std::string_view line);
std::string UnknownKey(std::string_view place, std::string_view key, std::string_view section, std::string_view hint);
std::string NotWholeNumber(std::string_view place, std::string_view section, std::string_view key,
                           std::string_view value);
std::string DidYouMean(std::string_view name);                      // " (did you mean Name?)"
std::string BelongsIn(std::string_view section);                    // " (it belongs in [Section])"
std::string InFile(std::string_view file, std::string_view error);  // file + ": " + error
std::string KeyNegative(std::string_view section, std::string_view key);
std::string KeyRange(std::string_view section, std::string_view key, long long least, long long most);
std::string KeyAtLeast(std::string_view section, std::string_view key, long long least);
std::string KeyNeeds(std::string_view section, std::string_view key, std::string_view other);
std::string KeyFault(std::string_view section, std::string_view key, std::string_view fault);
std::string LogLevelInvalid(std::string_view key, std::string_view value);

// ---------------------------------------------------------------------------------------
// The host's log lines

// version, settings file, aliases (LogNoAliases when none)
inline constexpr std::string_view LogStarting = "korvane {} starting; settings {}; database aliases {}";
inline constexpr std::string_view LogNoAliases = "(none)";
inline constexpr std::string_view LogConfigurationCannotBeUsed = "The configuration cannot be used: {}";
inline constexpr std::string_view LogConfigurationNotUsed = "The configuration could not be used: {}";
inline constexpr std::string_view LogListenerNotStarted = "The listener could not start: {}";
inline constexpr std::string_view LogListening = "Listening on port {}";
inline constexpr std::string_view LogStopped = "Stopped; every remote session ended";
inline constexpr std::string_view LogDraining =
    "No longer accepting connections; waiting up to {} s for the {} open ones";
inline constexpr std::string_view LogClosingOpen = "{} connections still open after {} s; closing them";
inline constexpr std::string_view LogSignal = "Signal {} received; stopping";
inline constexpr std::string_view LogReloaded =
    "Reloaded {}: [Log], [Logins], [Send] ClaimSeconds, [Pool] MaxConnections, [Monitoring] MetricsAllow and the "
    "certificate apply now; other settings at the next start";
inline constexpr std::string_view LogReloadRefused = "Reload refused, the settings in use stay: {}";
// method, path, status, milliseconds, peer
inline constexpr std::string_view LogRequest = "{} {} {} {:.1f} ms from {}";

// ---------------------------------------------------------------------------------------
// Health and the configuration check

// What /health says of a failed check; the database's message goes to the log only.
inline constexpr std::string_view HealthLoginRefused = "login refused";
inline constexpr std::string_view HealthFailed = "failed";
inline constexpr std::string_view HealthBadConfiguration = "config.ini cannot be used";
inline constexpr std::string_view HealthNoAliases = "no database alias in [Databases]";
std::string HealthNoAnswer(long long milliseconds);  // "no answer within N ms"
// fault: HealthLoginRefused or HealthFailed; "failed: role: …" and "failed at the role: …".
std::string FaultOfStep(std::string_view fault, std::string_view step, std::string_view message);
std::string FaultAtStep(std::string_view fault, std::string_view step, std::string_view message);
std::string HealthAfterLogin(std::string_view callers);
std::string HealthNotInUsersTable(std::string_view email);
std::string HealthRoleNotTried(std::string_view role, std::string_view account);
std::string PasswordFileUnreadable(std::string_view file, std::string_view reason);  // reason: "" or strerror
inline constexpr std::string_view LogHealthLoginAgain = "Health: the health login gets through again";
inline constexpr std::string_view LogHealthLogin = "Health: the health login: {}";
inline constexpr std::string_view LogHealthConfigurationAgain = "Health: the configuration can be used again";
inline constexpr std::string_view LogHealthAliasAgain = "Health: database alias {} answers again";
inline constexpr std::string_view LogHealthConfiguration = "Health: {}";
inline constexpr std::string_view LogHealthAlias = "Health: database alias {} {}";
inline constexpr std::string_view MetricsRefused =
    "/metrics is open to the addresses of [Monitoring] MetricsAllow only";

// korvane --check-config, line by line.
inline constexpr std::string_view CheckStepsOk = "login, role, language block and ping ok";
std::string CheckLogin(std::string_view email);  // "login EMAIL: "
std::string CheckDatabaseUser(std::string_view user, std::string_view alias);
std::string CheckUnknownUsersAlias(std::string_view alias);
std::string CheckUsersKnown(std::size_t users);
std::string CheckUsersUnreadable(std::string_view error);
std::string CheckNoAliases(std::string_view file);
std::string CheckSettingsRead(std::string_view file, std::string_view aliases);
std::string CheckAlias(std::string_view alias, std::string_view engine);  // "alias NAME (engine): "
inline constexpr std::string_view CheckHealthLogin = "[Monitoring] HealthLogin: ";
inline constexpr std::string_view CheckOk = "configuration ok";
inline constexpr std::string_view CheckFaults = "configuration has faults";

// The control window: its captions and what it tells the operator.
inline constexpr std::string_view CapWindow = "Meridel CRM";
inline constexpr std::string_view CapStart = "Start";
inline constexpr std::string_view CapStop = "Stop";
inline constexpr std::string_view CapPort = "Port";
inline constexpr std::string_view CapOpenBrowser = "Open Browser";
std::string PortNotInteger(std::string_view text);  // "'x' is not a valid integer value"
std::string PortOutOfRange(int port);
std::string BrowserNotOpened(std::string_view url);

// The web module's pages.
std::string PageUnreadable(std::string_view file);  // "Cannot read " + file

// The program's own complaints before it serves.
std::string WindowNotInstalled(std::string_view program);
std::string CannotStart(std::string_view program, std::string_view reason);
std::string ProgramError(std::string_view error);  // "korvane: " + error

}  // namespace korvane::server_messages
