#include "platform/rest/ReasonPhrase.h"

#include "platform/rest/HttpText.h"

namespace korvane {

namespace {

struct TArmedPhrase {
  int Status = 0;
  std::string Phrase;
  bool Armed = false;
};

thread_local TArmedPhrase ArmedPhrase;
// Holds the phrase last handed out, which must outlive the call that returned it.
thread_local std::string IssuedPhrase;

bool IsSafePhraseCharacter(char c) { return c != '\r' && c != '\n' && c != '\0'; }

}  // namespace

void ArmReasonPhrase(int status, std::string phrase) {
  std::erase_if(phrase, [](char c) { return !IsSafePhraseCharacter(c); });
  ArmedPhrase = {status, std::move(phrase), true};
}

void DisarmReasonPhrase() { ArmedPhrase.Armed = false; }

}  // namespace korvane

// Replaces the library's phrase table (see ReasonPhrase.h).
namespace httplib::detail {
const char* status_message(int status);
const char* status_message(int status) {
  auto& armed = korvane::ArmedPhrase;
  if (armed.Armed && armed.Status == status) {
    armed.Armed = false;
    korvane::IssuedPhrase = std::move(armed.Phrase);
  } else {
    korvane::IssuedPhrase = korvane::StandardReasonPhrase(status);
  }
  return korvane::IssuedPhrase.c_str();
}
}  // namespace httplib::detail
