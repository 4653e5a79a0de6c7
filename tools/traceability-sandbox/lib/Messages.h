#pragma once
// The sandbox's own texts: what the stand-in service answers, in the words a user of the
// client reads (Portuguese, as the real service's), and what it tells whoever runs it.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::sandbox {

// ---------------------------------------------------------------------------------------
// Answers to the client

inline constexpr std::string_view MsgWrongAccount = "usuário ou senha inválidos";
inline constexpr std::string_view MsgBadAuthBody =
    "corpo: deve ser um objeto JSON com \"username\" e \"password\" (textos)";
inline constexpr std::string_view MsgMissingToken = "token de acesso ausente ou inválido";
inline constexpr std::string_view MsgExpiredToken = "token de acesso expirado";
std::string MsgInvalidJson(std::string_view why);  // "corpo: não é JSON válido (why)"
std::string MsgUnknownResource(std::string_view method, std::string_view path);
std::string MsgBodyTooLarge(std::size_t limit);
std::string MsgHttpError(int status);  // "requisição recusada (status)"
std::string MsgInternalError(std::string_view what);
std::string MsgKeyForAnotherBody(std::string_view key);
std::string MsgKeyForAnotherResource(std::string_view key, std::string_view resource);
std::string MsgKeyInFlight(std::string_view key);
inline constexpr std::string_view MsgJournalLoopbackOnly = "the journal is served to loopback clients only";

// What a stage body breaks, one line per fault: "path: fault".
std::string MsgFaultAt(std::string_view path, std::string_view fault);
std::string MsgMoreFaults(std::size_t count);  // "… e mais N falhas"
inline constexpr std::string_view MsgMustBeText = "deve ser texto";
inline constexpr std::string_view MsgMustBeCleanText =
    "deve ser texto sem TAB, quebras de linha nem espaços nas pontas";
inline constexpr std::string_view MsgMustBeInteger = "deve ser número inteiro de 32 bits";
inline constexpr std::string_view MsgMustBeFlag = "deve ser true ou false";
inline constexpr std::string_view MsgMustBeWeight = "deve ser número com duas casas decimais";
inline constexpr std::string_view MsgMustBeDecimal = "deve ser número decimal (com ponto ou expoente)";
inline constexpr std::string_view MsgMustBeDate = "deve ser data no formato AAAA-MM-DD";
inline constexpr std::string_view MsgMustBeUtcTimestamp =
    "deve ser data e hora UTC no formato AAAA-MM-DDThh:mm:ss.zzzZ";
inline constexpr std::string_view MsgMustBeCnpj14 = "deve ser texto com ao menos 14 dígitos";
inline constexpr std::string_view MsgMustBeObject = "deve ser objeto";
inline constexpr std::string_view MsgMustBeList = "deve ser lista";
inline constexpr std::string_view MsgMustBeOneObject = "deve ser um único objeto por requisição, não uma lista";
inline constexpr std::string_view MsgMustBeListOfObjects = "deve ser lista de objetos";
std::string MsgListOfCount(int count);  // "deve ser lista com exatamente N elementos"
inline constexpr std::string_view MsgMustNotBeNull = "não pode ser nulo";
inline constexpr std::string_view MsgUnexpectedKey = "chave não esperada";
inline constexpr std::string_view MsgRepeatedKey = "chave repetida";
inline constexpr std::string_view MsgMissingKey = "chave obrigatória ausente";
std::string MsgOutOfOrder(std::string_view before);  // must come before that key

// The journal's stand-in for a body that is not JSON and may hold a secret.
std::string MsgBodyOmitted(std::size_t bytes);

// ---------------------------------------------------------------------------------------
// What it tells whoever runs it

// Fault rules (--fault) it cannot carry out.
std::string MsgRuleFault(std::string_view rule, std::string_view fault);  // fault "RULE": fault
std::string MsgRuleUnknownStage(std::string_view value);
std::string MsgRuleElement(std::string_view value);
std::string MsgRuleIdPk(std::string_view value);
std::string MsgRuleStatus(std::string_view value);
std::string MsgRuleMilliseconds(std::string_view key, std::string_view value);
std::string MsgRuleRetryAfter(std::string_view value);
std::string MsgRuleCount(std::string_view value);
inline constexpr std::string_view MsgRuleDropTakesNoValue = "drop takes no value";
std::string MsgRuleToken(std::string_view value);
std::string MsgRuleUnknownKey(std::string_view key);
inline constexpr std::string_view MsgRuleBodyNeedsStatus = "body needs a status";
inline constexpr std::string_view MsgRuleRetryAfterNeedsStatus = "retry_after needs a status";
inline constexpr std::string_view MsgRuleNoFault = "a fault needs status, delay, late, drop or token=expire";
inline constexpr std::string_view MsgRuleDropAlone = "drop cannot be combined with status or token";
inline constexpr std::string_view MsgRuleLateAlone =
    "late cannot be combined with status, drop or token: the request it holds is handled as usual";

// Its files, its account and its own failures.
std::string MsgCertificateNotMade(std::string_view what, std::string_view errors);
inline constexpr std::string_view MsgUnknownOpenSslError = "unknown error";
std::string MsgCannotWrite(std::string_view file, std::string_view reason);
std::string MsgJournalNotCreated(std::string_view reason);
std::string MsgJournalNotOpened(std::string_view file, std::string_view reason);
std::string MsgJournalNotRead(std::string_view file, std::string_view reason);
inline constexpr std::string_view MsgAccountNeeded = "the sandbox needs its account: a user name and a password";
inline constexpr std::string_view MsgListenerEnded = "the listener ended as it started";
inline constexpr std::string_view MsgDataFolderNeeded = "the sandbox needs a data folder";
std::string MsgDataFolderNotCreated(std::string_view folder, std::string_view reason);
inline constexpr std::string_view MsgCertificateWithKey =
    "a certificate and its key are given together (--cert and --key)";
inline constexpr std::string_view MsgNotStarted = "the sandbox has not been started";
inline constexpr std::string_view MsgRandomSourceFailed = "the system's random source failed";
inline constexpr std::string_view MsgUserAndPassword =
    "give both --user and --password (or KORVANE_SANDBOX_USER and KORVANE_SANDBOX_PASSWORD)";
std::string MsgDemoAccount(std::string_view user, std::string_view password);
std::string MsgAccount(std::string_view user);
std::string MsgUnknownStage(std::string_view stage);
std::string MsgProgramError(std::string_view error);  // "traceability-sandbox: " + error

// Log lines (format strings).
// journal file, entry number, parse error
inline constexpr std::string_view LogJournalEntryNotJson =
    "journal {}, entry {}: not JSON ({}); an Idempotency-Key it may hold is not remembered";
inline constexpr std::string_view LogKeysRemembered = "{} accepted Idempotency-Key(s) remembered from the journal";
inline constexpr std::string_view LogRequestFailed = "{} {}: {}";  // method, path, error
inline constexpr std::string_view LogRequest = "#{} {} {} -> {}";  // sequence, method, path, status or "dropped"
inline constexpr std::string_view LogDropped = "dropped";
inline constexpr std::string_view LogStopping = "signal {} received, stopping";

}  // namespace korvane::sandbox
