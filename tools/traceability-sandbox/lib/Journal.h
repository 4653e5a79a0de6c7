#pragma once
// The record of every request the sandbox received and what it answered: one JSON object per
// line in the data folder's journal.jsonl (mode 0600), payloads included. Passwords and
// tokens never reach it in clear.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonValue.h"

namespace korvane::sandbox {

class TJournal {
public:
  static constexpr std::string_view FileName = "journal.jsonl";

  // Opens (or creates) the journal of that data folder for appending; earlier runs' entries
  // are kept and numbering goes on after them. Throws ESandboxError when it cannot.
  explicit TJournal(const std::filesystem::path& dataDir);

  // The number the next entry gets.
  std::int64_t NextSequence();
  // Writes one entry as a line; the file is flushed so that readers see it at once.
  void Append(const TJsonValue& entry);

  const std::filesystem::path& File() const { return FFile; }

  // The entries of a journal file, one JSON text each; none when there is no journal yet.
  // Throws ESandboxError when the file exists but cannot be read.
  static std::vector<std::string> ReadLines(const std::filesystem::path& file);

private:
  std::filesystem::path FFile;
  std::mutex FMutex;
  std::ofstream FStream;
  std::int64_t FNextSequence = 1;
};

// Whether a body that is not JSON may still hold a secret (the authentication request).
enum class TTextSecrets { None, Possible };

// Text of a request (its path, a header, a body that is not JSON) as the journal keeps it:
// a JSON string in which bytes that are not UTF-8 are written \xNN.
TJsonValue JournalText(std::string_view text);
// A body as the journal keeps it: parsed JSON when it is JSON (numbers as written), its text
// (JournalText) otherwise. Members named "password", "senha", "access_token" or "refresh_token", in any
// letter case, are masked at any depth; a non-JSON body that may hold a secret is replaced
// by a note of its size.
TJsonValue JournalBody(std::string_view body, TTextSecrets textSecrets);
// A body already parsed, with the same members masked.
TJsonValue JournalJson(TJsonValue body);
// "Bearer ***" for a bearer header, and the same for the other known schemes (Basic,
// Digest, Negotiate, Token); any other value, a bare token among them, is "***".
std::string MaskAuthorization(std::string_view header);
// The current UTC time as yyyy-mm-ddThh:nn:ss.zzzZ.
std::string UtcNowText();

}  // namespace korvane::sandbox
