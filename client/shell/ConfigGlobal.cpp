/*
 * Loads the unattended run's JSON configuration into the process-wide parameter object in two
 * stages. The file is read, decoded and parsed, and each key is checked into a local TConfigFile;
 * the members are assigned after that succeeds, so a refused file leaves the earlier values in
 * place. Helpers report a bad key through KeyError, and LoadFromJSONFile adds the file name to the
 * message.
 */
#include "client/shell/ConfigGlobal.h"

#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/common/TextDecoding.h"
#include "platform/json/JsonValue.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace korvane {

namespace {

// The values of one configuration file, read in full before any of them is stored.
struct TConfigFile {
  std::int32_t Porta = 0;
  std::string Usuario;
  std::string Senha;
  std::string Servidor;
  std::int32_t IntervaloDias = 0;
  bool SSL = false;
  bool DevMode = false;
  bool WriteJson = false;
  bool NotSend = false;
  std::string SummaryFile;
};

// Being noreturn, it lets callers dereference a pointer or optional right after the check that
// calls it.
[[noreturn]] void KeyError(std::string_view key, const std::string& fault) {
  throw EConfigError(MsgChaveDeConfiguracao(key, fault));
}

const TJsonValue& Required(const TJsonValue& object, std::string_view key) {
  const TJsonValue* value = object.Find(key);
  if (!value) KeyError(key, std::string(MsgValorNaoEncontrado));
  return *value;
}

// The text of a number or string value, std::nullopt for other kinds.
std::optional<std::string> ScalarText(const TJsonValue& value) {
  // Gives 8080 and "8080" the same text, so the integer readers need one parsing path for both.
  if (value.IsString()) return value.AsString();
  if (value.IsNumber()) return value.NumberText();
  return std::nullopt;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  const auto value = ParseInteger(text);
  // The range is checked before the cast, which would otherwise change the value: 3000000000
  // exceeds 2147483647 and gives std::nullopt.
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::int32_t RequiredInteger(const TJsonValue& object, std::string_view key) {
  const TJsonValue& value = Required(object, key);
  const auto text = ScalarText(value);
  // Two different faults: an object, array, boolean or null is shown as its JSON text, while a
  // scalar that does not parse is shown in single quotes, such as 'abc'.
  if (!text) KeyError(key, MsgNaoInteiro(value.ToString()));
  const auto integer = ParseInt32(*text);
  if (!integer) KeyError(key, MsgNaoInteiro("'" + *text + "'"));
  return *integer;
}

std::string RequiredText(const TJsonValue& object, std::string_view key) {
  const TJsonValue& value = Required(object, key);
  const auto text = ScalarText(value);
  if (!text) KeyError(key, MsgNaoTexto(value.ToString()));
  return *text;
}

std::int32_t DaysBack(const TJsonValue& object, std::string_view key) {
  const std::int32_t days = RequiredInteger(object, key);
  // The lowest 32-bit value, -2147483648, has no positive counterpart, so negating it would
  // overflow. Other negatives are turned round: -7 gives 7.
  if (days == std::numeric_limits<std::int32_t>::min()) KeyError(key, MsgForaDaFaixa(std::to_string(days)));
  return days < 0 ? -days : days;
}

// An integer other than 1, such as 0 or 2, gives false, but a missing key or a non-integer throws,
// unlike in OptionalFlag.
bool RequiredFlag(const TJsonValue& object, std::string_view key) { return RequiredInteger(object, key) == 1; }

// True exactly when the key is there, reads as an integer, and that integer is 1.
bool OptionalFlag(const TJsonValue& object, std::string_view key) {
  const TJsonValue* value = object.Find(key);
  const auto text = value ? ScalarText(*value) : std::nullopt;
  const auto integer = text ? ParseInt32(*text) : std::nullopt;
  // An empty optional compares unequal to 1, so a missing key, "yes" and 0 give false without an
  // error.
  return integer == 1;
}

// The text of the key when it is there; a value of another kind is refused.
std::string OptionalText(const TJsonValue& object, std::string_view key) {
  const TJsonValue* value = object.Find(key);
  if (!value) return {};
  // Stricter than RequiredText: a JSON number is refused here, not converted to text.
  if (!value->IsString()) KeyError(key, MsgNaoTexto(value->ToString()));
  return value->AsString();
}

// Keys are read in this order and the first fault throws, so a file with several faults reports
// one at a time.
TConfigFile ReadConfigObject(const TJsonValue& object) {
  if (!object.IsObject()) throw EConfigError(std::string(MsgConteudoNaoObjeto));
  TConfigFile config;
  config.Porta = RequiredInteger(object, "porta");
  config.Usuario = RequiredText(object, "usuario");
  config.Senha = RequiredText(object, "senha");
  config.Servidor = RequiredText(object, "servidor");
  config.IntervaloDias = DaysBack(object, "intervalodias");
  config.SSL = RequiredFlag(object, "ssl");
  config.DevMode = RequiredFlag(object, "dev");
  config.WriteJson = OptionalFlag(object, "writejson");
  config.NotSend = OptionalFlag(object, "notsend");
  config.SummaryFile = OptionalText(object, "summaryfile");
  return config;
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::error_code error;
  // With the error_code overload a failed query also returns false, so it ends in the same message
  // as a directory.
  if (!std::filesystem::is_regular_file(file, error)) throw EConfigError(std::string(MsgNaoArquivoComum));
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw EConfigError(std::string(MsgArquivoNaoAbre));
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) throw EConfigError(std::string(MsgArquivoNaoLido));
  return bytes;
}

}  // namespace

std::string TParamGlobal::Usuario() const {
  std::lock_guard lock(FUsuarioLock);
  return FUsuario;
}

void TParamGlobal::SetUsuario(std::string usuario) {
  std::lock_guard lock(FUsuarioLock);
  FUsuario = std::move(usuario);
}

TConfigLoad TParamGlobal::LoadFromJSONFile(const std::filesystem::path& FileName) {
  std::error_code error;
  // A failed query gives false as well and is reported as FileMissing, not thrown.
  if (!std::filesystem::exists(FileName, error)) return TConfigLoad::FileMissing;
  TConfigFile config;
  try {
    const auto json = TJsonValue::TryParse(TextFileToUtf8(ReadBytes(FileName)));
    if (!json) return TConfigLoad::NotJson;
    config = ReadConfigObject(*json);
  } catch (const EConfigError& e) {
    throw EConfigError(MsgArquivoDeConfiguracao(FileName.string(), e.what()));
  }
  FPorta = config.Porta;
  // Goes through the setter because FUsuario is guarded by its lock; the plain members beside it
  // have none.
  SetUsuario(config.Usuario);
  FSenha = config.Senha;
  FServidor = config.Servidor;
  FIntervaloDias = config.IntervaloDias;
  FSSL = config.SSL;
  FDevMode = config.DevMode;
  SetEnviando(false);
  FAutoMode = true;
  FWriteJson = config.WriteJson;
  FNotSend = config.NotSend;
  FSummaryFile = config.SummaryFile;
  return TConfigLoad::Loaded;
}

TParamGlobal& ParamGlobal() {
  static TParamGlobal instance;
  return instance;
}

}  // namespace korvane
