/*
 * Builds the settings for reaching the traceability service by laying sources over one another:
 * built-in defaults, the JSON settings file, environment variables, then the password credential.
 * A later source replaces a value when it supplies a non-empty one, so the order of the apply
 * steps decides who wins. A value that is present but malformed ends the load with
 * ETraceabilitySettingsError. Loading does not ask whether the URL and account are there; Validate
 * does, and the methods that split the URL call it first. The application server's certificate
 * authority is read from the same file by a separate loader.
 */
#include "client/sending/TraceabilitySettings.h"

#include "client/shell/Messages.h"
#include "platform/common/TextDecoding.h"
#include "platform/json/JsonValue.h"
#include "platform/common/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korvane {

namespace {

constexpr std::string_view HttpsScheme = "https://";
constexpr int MaxPosts = TTraceabilitySettings::MaxParallelPosts;

// Ties a text field to its key in the file and its environment variable, so one added row in
// TextKeys makes both ApplyFile and ApplyEnvironment read the new field.
struct TTextKey {
  const char* FileKey;
  const char* Variable;
  std::string TTraceabilitySettings::*Field;
};

const TTextKey TextKeys[] = {
    {"api_url", "EKORVANE_API_URL", &TTraceabilitySettings::BaseUrl},
    {"api_user", "EKORVANE_API_USER", &TTraceabilitySettings::User},
    {"api_password", "EKORVANE_API_PASSWORD", &TTraceabilitySettings::Password},
};
constexpr const char* ParallelPostsKey = "api_parallel_posts";
constexpr const char* ParallelPostsVariable = "EKORVANE_API_PARALLEL_POSTS";
constexpr const char* CaFileKey = "api_ca";
constexpr const char* CaVariable = "EKORVANE_API_CA";
constexpr const char* ServerCaFileKey = "app_server_ca";
constexpr const char* ServerCaVariable = "EKORVANE_SERVER_CA";
// systemd hands a service its credentials (LoadCredential=) as files of this folder.
constexpr const char* CredentialsVariable = "CREDENTIALS_DIRECTORY";

std::string_view Authority(std::string_view url) {
  url.remove_prefix(HttpsScheme.size());
  return url.substr(0, url.find('/'));
}

// Being noreturn, it lets callers use the checked value on the next line without a branch of their
// own.
[[noreturn]] void SettingsFault(const std::filesystem::path& file, const std::string& fault) {
  throw ETraceabilitySettingsError(MsgArquivoDeAjustes(file.string(), fault));
}

// A missing key and an empty text both come back empty, which the callers take as "not set"; a
// value of another type refuses the file.
std::string FileText(const TJsonValue& object, const char* key, const std::filesystem::path& file) {
  const TJsonValue* value = object.Find(key);
  if (!value) return {};
  if (!value->IsString()) SettingsFault(file, MsgChaveNaoTexto(key));
  return value->AsString();
}

// A whole number of at least `minimum`, or the file is refused naming the key.
std::optional<std::int64_t> ReadWholeNumber(const TJsonValue& object, const char* key, std::int64_t minimum,
                                            const std::string& what, const std::filesystem::path& file) {
  const TJsonValue* value = object.Find(key);
  if (!value) return std::nullopt;
  // The number's own text is examined before the conversion, so 1.5 is refused rather than cut to
  // 1, and 1e3 is refused too although its value is whole.
  if (!value->IsNumber() || value->NumberText().find_first_of(".eE") != std::string::npos ||
      value->AsInt64() < minimum)
    SettingsFault(file, MsgChaveNaoNumero(key, what));
  return value->AsInt64();
}

// An absent key leaves the target at its default. The minimum is 1, so a time-out of 0 is refused.
void ReadSeconds(const TJsonValue& object, const char* key, std::chrono::seconds& target,
                 const std::filesystem::path& file) {
  if (const auto seconds = ReadWholeNumber(object, key, 1, std::string(MsgSegundosPositivos), file))
    target = std::chrono::seconds(*seconds);
}

// The settings file's JSON object; std::nullopt when there is no file.
std::optional<TJsonValue> ReadSettingsFile(const std::filesystem::path& file) {
  std::error_code error;
  // The error-code overload does not throw: a path that cannot be examined counts as no file, and
  // the defaults stay.
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) SettingsFault(file, std::string(MsgArquivoNaoAbre));
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  std::string parseError;
  auto json = TJsonValue::TryParse(TextFileToUtf8(bytes), &parseError);
  if (!json) SettingsFault(file, MsgJsonInvalido(parseError));
  if (!json->IsObject()) SettingsFault(file, std::string(MsgConteudoNaoObjeto));
  return json;
}

// A certificate authority's file that is named must be there: otherwise the first
// connection would fail with a less telling error.
void RequireCaFile(const std::string& caFile, std::string_view setting) {
  // An empty name passes, since it means the system's store; a folder of that name does not count
  // as a file.
  std::error_code error;
  if (!caFile.empty() && !std::filesystem::is_regular_file(caFile, error))
    throw ETraceabilitySettingsError(MsgAutoridadeAusente(caFile, setting));
}

void ApplyFile(TTraceabilitySettings& settings, const std::filesystem::path& file) {
  const auto json = ReadSettingsFile(file);
  if (!json) return;
  for (const auto& key : TextKeys)
    if (auto text = FileText(*json, key.FileKey, file); !text.empty()) settings.*key.Field = std::move(text);
  if (auto ca = FileText(*json, CaFileKey, file); !ca.empty()) settings.Http.CaCertFile = std::move(ca);
  ReadSeconds(*json, "api_connect_timeout", settings.Http.ConnectTimeout, file);
  ReadSeconds(*json, "api_read_timeout", settings.Http.ReadTimeout, file);
  // Capped while still 64 bits wide, so the narrowing to int cannot overflow: 5000 becomes 100. A
  // large retry count is lowered, whereas too many parallel posts are refused.
  if (const auto retries = ReadWholeNumber(*json, "api_retries", 0, std::string(MsgInteiroNaoNegativo), file))
    settings.Retry.Retries = static_cast<int>(std::min<std::int64_t>(*retries, 100));
  if (const auto wait = ReadWholeNumber(*json, "api_retry_wait_ms", 0, std::string(MsgMilissegundos), file))
    settings.Retry.FirstWait = std::chrono::milliseconds(*wait);
  if (const auto posts = ReadWholeNumber(*json, ParallelPostsKey, 1, MsgPostsSimultaneos(MaxPosts), file)) {
    // ReadWholeNumber checks the lower bound alone, so the upper one is checked here: 16 is
    // accepted, 17 refuses the file.
    if (*posts > MaxPosts) SettingsFault(file, MsgChaveNaoNumero(ParallelPostsKey, MsgPostsSimultaneos(MaxPosts)));
    settings.ParallelPosts = static_cast<int>(*posts);
  }
}

// A whole number of 1 to the most posts in flight, or the variable is refused.
int ParallelPostsOf(const std::string& text) {
  // The length test comes before parsing, so a long run of digits cannot overflow: "1000" is
  // refused unparsed, "017" is parsed to 17 and refused by the range, and "016" gives 16.
  const std::optional<std::int64_t> posts = IsDigits(text) && text.size() < 4 ? ParseInteger(text) : std::nullopt;
  if (!posts || *posts < 1 || *posts > MaxPosts)
    throw ETraceabilitySettingsError(MsgChaveNaoNumero(ParallelPostsVariable, MsgPostsSimultaneos(MaxPosts)));
  return static_cast<int>(*posts);
}

// An unset variable and an empty one both leave the file's value standing, so a variable can
// replace a setting but not clear it.
void ApplyEnvironment(TTraceabilitySettings& settings, const TEnvironment& environment) {
  for (const auto& key : TextKeys)
    if (auto value = environment(key.Variable); value && !value->empty()) settings.*key.Field = std::move(*value);
  if (auto ca = environment(CaVariable); ca && !ca->empty()) settings.Http.CaCertFile = std::move(*ca);
  if (auto posts = environment(ParallelPostsVariable); posts && !posts->empty())
    settings.ParallelPosts = ParallelPostsOf(*posts);
}

// The password of the credential file, without the line end an editor leaves.
void ApplyCredentials(TTraceabilitySettings& settings, const TEnvironment& environment) {
  const auto folder = environment(CredentialsVariable);
  if (!folder || folder->empty()) return;
  const std::filesystem::path file = std::filesystem::path(*folder) / ApiPasswordCredential;
  std::error_code error;
  // No such file means that no password credential was handed over; the password from the file or
  // the environment stays.
  if (!std::filesystem::exists(file, error)) return;
  std::ifstream stream(file, std::ios::binary);
  std::string password{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  // A failed open sets failbit without eofbit, so a credential that exists but cannot be opened is
  // reported instead of being read as an empty password.
  if (!stream && !stream.eof())
    throw ETraceabilitySettingsError(MsgCredencialIlegivel(file.string()));
  // The order matters: "secret\r\n" loses the line feed first, which brings the carriage return to
  // the end. At most one line end goes; other trailing characters, spaces included, belong to the
  // password.
  if (password.ends_with('\n')) password.pop_back();
  if (password.ends_with('\r')) password.pop_back();
  if (!password.empty()) settings.Password = std::move(password);
}

}  // namespace

// Validate runs first because Authority relies on the scheme being there. It also means that a
// missing user or password throws here, even with a good URL.
std::string TTraceabilitySettings::Origin() const {
  Validate();
  return std::string(HttpsScheme) + std::string(Authority(BaseUrl));
}

std::string TTraceabilitySettings::BasePath() const {
  Validate();
  std::string_view rest = std::string_view(BaseUrl).substr(HttpsScheme.size());
  const auto slash = rest.find('/');
  std::string path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

void TTraceabilitySettings::Validate() const {
  if (BaseUrl.empty()) throw ETraceabilitySettingsError(std::string(MsgUrlDoServicoAusente));
  if (!BaseUrl.starts_with(HttpsScheme) || Authority(BaseUrl).empty())
    throw ETraceabilitySettingsError(MsgUrlDoServicoNaoHttps(BaseUrl));
  if (User.empty() || Password.empty()) throw ETraceabilitySettingsError(std::string(MsgContaDoServicoAusente));
}

void TTraceabilitySettings::CheckBeforeSend() const {
  Validate();
  RequireCaFile(Http.CaCertFile, CaFileKey);
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Building a std::string from a null pointer is undefined, so an unset variable is returned as
  // nullopt, distinct from one set to empty text.
  if (!value) return std::nullopt;
  return std::string(value);
}

TTraceabilitySettings LoadTraceabilitySettings(const std::filesystem::path& settingsFile,
                                               const TEnvironment& environment) {
  TTraceabilitySettings settings;
  ApplyFile(settings, settingsFile);
  ApplyEnvironment(settings, environment);
  ApplyCredentials(settings, environment);
  return settings;
}

THttpClientOptions LoadApplicationServerHttpOptions(const std::filesystem::path& settingsFile,
                                                    const TEnvironment& environment) {
  THttpClientOptions options;
  // The file is read even when the variable will replace its value, so a malformed file is refused
  // in that case too.
  if (const auto json = ReadSettingsFile(settingsFile)) options.CaCertFile = FileText(*json, ServerCaFileKey, settingsFile);
  if (auto ca = environment(ServerCaVariable); ca && !ca->empty()) options.CaCertFile = std::move(*ca);
  RequireCaFile(options.CaCertFile, ServerCaFileKey);
  return options;
}

std::filesystem::path DefaultClientSettingsFile() {
  std::filesystem::path folder;
#ifdef _WIN32
  if (const auto appData = ProcessEnvironment("APPDATA")) folder = *appData;
#else
  // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
  if (const auto config = ProcessEnvironment("XDG_CONFIG_HOME"); config && !config->empty())
    folder = *config;
  else if (const auto home = ProcessEnvironment("HOME"))
    folder = std::filesystem::path(*home) / ".config";
#endif
  return folder / "ekorvane" / "ekorvane.json";
}

}  // namespace korvane
