/*
 * Appends request entries to a file of one JSON text per line and prepares bodies, texts and
 * headers for it. The constructor counts the entries already there, and NextSequence numbers on
 * from that count. Append writes an entry exactly as given: it neither adds the number nor masks
 * anything, so secrets must go through JournalBody, JournalJson or MaskAuthorization beforehand.
 */
#include "tools/traceability-sandbox/lib/Journal.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/common/PrivateFile.h"
#include "platform/common/Text.h"
#include "platform/common/Utf8.h"
#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/SandboxError.h"

namespace korvane::sandbox {
namespace {

constexpr std::string_view Mask = "***";
constexpr std::array<std::string_view, 4> SecretMembers{"password", "senha", "access_token", "refresh_token"};
// Authorization schemes whose name the journal keeps; any other value is all secret.
constexpr std::array<std::string_view, 5> AuthSchemes{"Bearer", "Basic", "Digest", "Negotiate", "Token"};

// Letter case does not hide a secret: "Password" and "PASSWORD" are masked as "password".
bool IsSecretMember(std::string_view name) {
  for (auto secret : SecretMembers) {
    if (EqualsNoCase(secret, name)) return true;
  }
  return false;
}

// Works in place and descends into lists and objects. A secret member is replaced whole, whatever
// its type: {"senha":{"a":1}} becomes {"senha":"***"}.
void MaskSecrets(TJsonValue& value) {
  if (value.IsArray()) {
    for (auto& item : value.Items()) MaskSecrets(item);
  } else if (value.IsObject()) {
    for (auto& [name, member] : value.Members()) {
      if (IsSecretMember(name))
        member = TJsonValue::String(std::string(Mask));
      else
        MaskSecrets(member);
    }
  }
}

}  // namespace

TJournal::TJournal(const std::filesystem::path& dataDir) : FFile(dataDir / FileName) {
  // Three whole entries in the file make the next number 4.
  FNextSequence = static_cast<std::int64_t>(ReadLines(FFile).size()) + 1;
  // The payloads name animals, lots and customers: the journal is its owner's only.
  try {
    CreatePrivateFile(FFile);
  } catch (const std::exception& error) {
    throw ESandboxError(MsgJournalNotCreated(error.what()));
  }
  FStream.open(FFile, std::ios::out | std::ios::app | std::ios::binary);
  if (!FStream) throw ESandboxError(MsgJournalNotOpened(FFile.string(), std::strerror(errno)));
}

std::int64_t TJournal::NextSequence() {
  std::lock_guard lock(FMutex);
  return FNextSequence++;
}

void TJournal::Append(const TJsonValue& entry) {
  // The line is built outside the lock and written under it, so entries from several threads do
  // not mix.
  const std::string line = entry.ToString() + '\n';
  std::lock_guard lock(FMutex);
  FStream.write(line.data(), static_cast<std::streamsize>(line.size()));
  FStream.flush();
}

std::vector<std::string> TJournal::ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return lines;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw ESandboxError(MsgJournalNotRead(file.string(), std::strerror(errno)));
  // An entry is whole once its newline is written: a large one reaches the file in pieces,
  // so one met while it is appended (no newline yet) is left out.
  for (std::string line; std::getline(stream, line) && !stream.eof();) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

TJsonValue JournalJson(TJsonValue body) {
  MaskSecrets(body);
  return body;
}

TJsonValue JournalText(std::string_view text) { return TJsonValue::String(EscapeInvalidUtf8(text)); }

TJsonValue JournalBody(std::string_view body, TTextSecrets textSecrets) {
  if (auto parsed = TJsonValue::TryParse(body)) return JournalJson(std::move(*parsed));
  // Masking works by member name, which unparsed text does not have, so the whole text is dropped
  // and only its size kept.
  if (textSecrets == TTextSecrets::Possible && !body.empty()) return TJsonValue::String(MsgBodyOmitted(body.size()));
  return JournalText(body);
}

// "Bearer abc" becomes "Bearer ***". The scheme is written as the table spells it, so "bearer abc"
// gives the same. Without a space the scheme is empty and the result is "***".
std::string MaskAuthorization(std::string_view header) {
  const auto space = header.find(' ');
  const std::string_view scheme = space == std::string_view::npos ? std::string_view() : header.substr(0, space);
  for (auto known : AuthSchemes) {
    if (!scheme.empty() && EqualsNoCase(known, scheme)) return fmt::format("{} {}", known, Mask);
  }
  return std::string(Mask);
}

std::string UtcNowText() {
  using namespace std::chrono;
  // Rounding down twice leaves a remainder of 0 to 999, which {:03} pads: 7 ms is written ".007".
  const auto now = floor<milliseconds>(system_clock::now());
  const auto seconds = floor<std::chrono::seconds>(now);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(system_clock::to_time_t(seconds)),
                     (now - seconds).count());
}

}  // namespace korvane::sandbox
