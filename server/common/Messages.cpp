#include "server/common/Messages.h"

#include <fmt/format.h>

namespace korvane::server_messages {

std::string CompanyNotGranted(std::string_view company) {
  return fmt::format("Acesso negado: o usuário não tem permissão para a empresa {}.", company);
}
std::string CompanyMissing(std::string_view company) { return fmt::format("A empresa {} não existe.", company); }
std::string RowNotOfUsersCompany(std::string_view noun, std::string_view key) {
  return fmt::format("Acesso negado: {} {} não é de uma empresa do usuário.", noun, key);
}
std::string LogCompanyNotGranted(std::string_view company) {
  return fmt::format("company {} is not one of the user's companies", company);
}
std::string LogCompanyMissing(std::string_view company) { return fmt::format("company {} does not exist", company); }
std::string LogRowNotOfUsersCompany(std::string_view noun, std::string_view key, std::string_view company) {
  if (company.empty()) return fmt::format("{} {} belongs to no package", noun, key);
  return fmt::format("{} {} belongs to company {}, not one of the user's companies", noun, key, company);
}

std::string PackageName(std::int64_t package) { return fmt::format("O pacote {}", package); }
std::string ClaimLapse(std::string_view expiresAt, std::int64_t seconds) {
  return fmt::format("a reserva expira às {} (daqui a {} s, pelo relógio do banco de dados)", expiresAt, seconds);
}
std::string ClaimHeld(std::int64_t package, std::string_view owner, std::string_view since, std::string_view lapse) {
  return fmt::format("{} já está sendo enviado por {} desde {}; {}.", PackageName(package), owner, since, lapse);
}
std::string ClaimHeldRefusing(std::int64_t package, std::string_view owner, std::string_view since,
                              std::string_view what, std::string_view lapse) {
  return fmt::format("{} está sendo enviado por {} desde {} e {}; {}.", PackageName(package), owner, since, what,
                     lapse);
}
std::string ClaimLapsedOrReleased(std::int64_t package) {
  return fmt::format("A reserva do pacote {} não é mais deste envio: ela expirou ou foi liberada.", package);
}
std::string ClaimTakenByAnother(std::int64_t package, std::string_view owner, std::string_view at) {
  return fmt::format("A reserva do pacote {} não é mais deste envio: ela expirou e o pacote foi reservado por {} às {}.",
                     package, owner, at);
}
std::string PackageRebuiltAfterLapse(std::int64_t package, std::string_view at) {
  return fmt::format(
      "{} foi reprocessado às {}, depois que a reserva deste envio expirou: os dados deste envio não existem mais e "
      "ele parou.",
      PackageName(package), at);
}
std::string OwnerTextLength(std::string_view what, std::size_t most, std::size_t length) {
  return fmt::format("{} deve ter de 1 a {} caracteres; tem {}.", what, most, length);
}
std::string ProcessNotWhole(std::string_view process) {
  return fmt::format("O número do processo de quem envia o pacote não é um número inteiro: {}", process);
}
std::string PackageKeyNotWhole(std::string_view key) {
  return fmt::format("O identificador do pacote não é um número inteiro positivo: {}", key);
}
std::string PackageMissing(std::int64_t package) { return PackageName(package) + " não existe."; }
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
std::string ChangeWritesNoColumn(std::string_view table) { return fmt::format("The change writes no column of {}", table); }
std::string ChangeWithoutOldKey(std::string_view key) {
  return fmt::format("The change has no old value of the key {}", key);
}
std::string ChangeEmptiesKey(std::string_view key) { return fmt::format("The change leaves the key {} empty", key); }
std::string InsertWithoutKey(std::string_view key) {
  return fmt::format("The inserted row has no value of the key {}", key);
}
std::string RowName(std::string_view table, std::string_view keyColumn, std::string_view key) {
  return fmt::format("{} with {} = {}", table, keyColumn, key);
}
std::string NoSuchRow(std::string_view table, std::string_view keyColumn, std::string_view key) {
  return fmt::format("No row of {} has {} = {}", table, keyColumn, key);
}
std::string ValueAlreadyRecorded(std::string_view column, std::string_view row, std::string_view held,
                                 std::string_view wanted) {
  return fmt::format("The row changed during the send: {} of {} already holds '{}', not '{}'", column, row, held,
                     wanted);
}
std::string IdentifiersChanged(std::string_view row) {
  return fmt::format("The row changed during the send: the recorded identifiers of {} changed while this change was "
                     "written",
                     row);
}
std::string ChangeFailed(std::string_view errorClass, std::string_view delta, std::size_t change,
                         std::string_view message) {
  return fmt::format("{} {}: change {}: {}", errorClass, delta, change, message);
}
std::string UndoFailedToo(std::string_view cause, std::string_view error) {
  return fmt::format("{}; undoing the statement failed too: {}", cause, error);
}

std::string TextNotOfKind(std::string_view text, std::string_view kind) {
  return fmt::format("'{}' is not a valid {} value", text, kind);
}
std::string ValueNotOfKind(std::string_view value, std::string_view kind) {
  const bool vowel = !value.empty() && std::string_view("aeiou").find(value.front()) != std::string_view::npos;
  return fmt::format("{} {} is not a valid {} value", vowel ? "An" : "A", value, kind);
}
std::string OutsideInt32(std::string_view digits) {
  return fmt::format("{} is outside the range of a 32-bit integer value", digits);
}
std::string PayloadRowWithKey(std::string_view key) { return fmt::format("the row with id_pk {}", key); }
std::string PayloadRowOfQuery(std::string_view row, std::string_view query) { return fmt::format("{} of {}", row, query); }
std::string PayloadRowLinked(std::string_view query, std::string_view linkColumn, std::string_view link) {
  return fmt::format("a row of {} with {} {}", query, linkColumn, link);
}
std::string PayloadInRow(std::string_view row, std::string_view error) { return fmt::format("{}, {}", row, error); }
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
std::string ClaimSecondsTooFew(long long least, long long seconds) {
  return fmt::format("Setting [Send] ClaimSeconds must be at least {}, not {}", least, seconds);
}
std::string RoleNameMissing(std::string_view file) {
  return fmt::format("config.ini ({}) has no [Role] Name: the role every login sets after it logs in is required "
                     "(korvane-erp config writes it)",
                     file);
}

}  // namespace korvane::server_messages
