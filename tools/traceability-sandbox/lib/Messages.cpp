/*
 * Builds the texts that carry a value; the fixed ones are constants in the header. Answers to the
 * client are in Portuguese, while texts for whoever runs the sandbox are in English. The functions
 * only format their arguments and keep no state, so they can be called from any thread. The ranges
 * named in the rule messages are plain text and must be changed together with the checks in the
 * setters of FaultRule.cpp.
 */
#include "tools/traceability-sandbox/lib/Messages.h"

#include <fmt/format.h>

namespace korvane::sandbox {

std::string MsgInvalidJson(std::string_view why) { return fmt::format("corpo: não é JSON válido ({})", why); }
std::string MsgUnknownResource(std::string_view method, std::string_view path) {
  return fmt::format("recurso desconhecido: {} {}", method, path);
}
std::string MsgBodyTooLarge(std::size_t limit) { return fmt::format("corpo maior que o limite de {} bytes", limit); }
// 404 gives "requisição recusada (404)".
std::string MsgHttpError(int status) { return fmt::format("requisição recusada ({})", status); }
std::string MsgInternalError(std::string_view what) {
  return fmt::format("erro interno do ambiente de testes: {}", what);
}
std::string MsgKeyForAnotherBody(std::string_view key) {
  return fmt::format("Idempotency-Key \"{}\": já usada para outro corpo", key);
}
std::string MsgKeyForAnotherResource(std::string_view key, std::string_view resource) {
  return fmt::format("Idempotency-Key \"{}\": já usada em {}", key, resource);
}
// Unlike the two messages above, this one asks the client to try again, since the state it reports
// passes once the earlier request leaves the store.
std::string MsgKeyInFlight(std::string_view key) {
  return fmt::format("Idempotency-Key \"{}\": uma requisição com esta chave ainda está em processamento; tente de novo",
                     key);
}

std::string MsgFaultAt(std::string_view path, std::string_view fault) { return fmt::format("{}: {}", path, fault); }
std::string MsgMoreFaults(std::size_t count) { return fmt::format("… e mais {} falhas", count); }
// Zero has its own wording, and only 1 takes the singular: 1 gives "1 elemento", 3 gives "3
// elementos".
std::string MsgListOfCount(int count) {
  if (count == 0) return "deve ser lista vazia";
  return fmt::format("deve ser lista com exatamente {} elemento{}", count, count == 1 ? "" : "s");
}
std::string MsgOutOfOrder(std::string_view before) {
  return fmt::format("fora de ordem: deve vir antes de \"{}\"", before);
}

// Takes the size and not the body, so none of the omitted text can end up in the note.
std::string MsgBodyOmitted(std::size_t bytes) { return fmt::format("(corpo não JSON omitido: {} bytes)", bytes); }

// Wraps the message of a setter or of CheckComplete with the whole rule text. For "status=700" the
// result is: fault "status=700": status must be an HTTP status from 100 to 599, not "700".
std::string MsgRuleFault(std::string_view rule, std::string_view fault) {
  return fmt::format("fault \"{}\": {}", rule, fault);
}
std::string MsgRuleUnknownStage(std::string_view value) { return fmt::format("unknown stage \"{}\"", value); }
std::string MsgRuleElement(std::string_view value) {
  return fmt::format("element must be a whole number from 1, not \"{}\"", value);
}
std::string MsgRuleIdPk(std::string_view value) {
  return fmt::format("id_pk must be a whole number, not \"{}\"", value);
}
std::string MsgRuleStatus(std::string_view value) {
  return fmt::format("status must be an HTTP status from 100 to 599, not \"{}\"", value);
}
// One text for two items: key is "delay" or "late", as SetMilliseconds was told.
std::string MsgRuleMilliseconds(std::string_view key, std::string_view value) {
  return fmt::format("{} must be milliseconds from 0 to 600000, not \"{}\"", key, value);
}
std::string MsgRuleRetryAfter(std::string_view value) {
  return fmt::format("retry_after must be seconds from 0 to 86400, not \"{}\"", value);
}
std::string MsgRuleCount(std::string_view value) {
  return fmt::format("count must be a whole number from 1, not \"{}\"", value);
}
std::string MsgRuleToken(std::string_view value) {
  return fmt::format("token only takes \"expire\", not \"{}\"", value);
}
// An item with nothing before its '=' is reported here too, as unknown key "".
std::string MsgRuleUnknownKey(std::string_view key) { return fmt::format("unknown key \"{}\"", key); }

std::string MsgCertificateNotMade(std::string_view what, std::string_view errors) {
  return fmt::format("cannot make the sandbox certificate ({}): {}", what, errors);
}
std::string MsgCannotWrite(std::string_view file, std::string_view reason) {
  return fmt::format("cannot write {}: {}", file, reason);
}
// Names no file, unlike the open and read messages; the reason is the text of the exception caught
// by the TJournal constructor.
std::string MsgJournalNotCreated(std::string_view reason) {
  return fmt::format("cannot create the journal: {}", reason);
}
std::string MsgJournalNotOpened(std::string_view file, std::string_view reason) {
  return fmt::format("cannot open the journal {}: {}", file, reason);
}
std::string MsgJournalNotRead(std::string_view file, std::string_view reason) {
  return fmt::format("cannot read the journal {}: {}", file, reason);
}
std::string MsgDataFolderNotCreated(std::string_view folder, std::string_view reason) {
  return fmt::format("cannot create the data folder {}: {}", folder, reason);
}
// The password is part of this text; MsgAccount gives the user name alone.
std::string MsgDemoAccount(std::string_view user, std::string_view password) {
  return fmt::format(
      "account: user \"{}\", password \"{}\" (demo account; set --user/--password or "
      "KORVANE_SANDBOX_USER/KORVANE_SANDBOX_PASSWORD)",
      user, password);
}
std::string MsgAccount(std::string_view user) { return fmt::format("account: user \"{}\"", user); }
// Same words as MsgRuleUnknownStage, but that one is given inside MsgRuleFault, which adds the
// rule it came from.
std::string MsgUnknownStage(std::string_view stage) { return fmt::format("unknown stage \"{}\"", stage); }
std::string MsgProgramError(std::string_view error) { return fmt::format("traceability-sandbox: {}", error); }

}  // namespace korvane::sandbox
