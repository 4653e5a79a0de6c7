#pragma once
// A fault the sandbox injects on purpose, so the client's error paths can be tried: a chosen
// status and body, a delay, a connection closed without an answer, or a token that expires.
//
// Written as "key=value" items joined by ';', for example
//   stage=caixas;element=2;status=500;body=<html><body>Erro interno</body></html>
// Keys: stage (a stage resource or "autenticacao"), element (the N-th request to that
// resource, counting from 1), id_pk (a body holding the object whose campo_livre.id_pk is
// that number), status, delay (milliseconds), drop (close without an answer), token=expire
// (the presented token stops working and the request is refused), and body, which takes
// the rest of the text, ';' included, and so comes last.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/JsonValue.h"

namespace korvane {

inline constexpr std::string_view kAuthResource = "autenticacao";

struct TFaultRule {
  std::string FStage;                        // empty: every resource
  std::optional<std::int64_t> FElement;      // the N-th request to the resource
  std::optional<std::int64_t> FIdPk;
  std::optional<int> FStatus;
  std::string FBody;
  std::chrono::milliseconds FDelay{0};
  bool FDrop = false;
  bool FExpireToken = false;
  std::string FText;                         // as written, for the journal

  // requestNumber counts the requests to that resource from 1; body is null when the
  // request body was not JSON.
  bool Matches(std::string_view resource, std::int64_t requestNumber, const TJsonValue* body) const;
  // Whether the rule changes the answer (as opposed to only delaying it).
  bool Answers() const { return FStatus.has_value() || FDrop || FExpireToken; }
};

// The rule, or std::nullopt with *error telling what is wrong with the text.
std::optional<TFaultRule> ParseFaultRule(std::string_view text, std::string* error);

// The content type a fault body is sent with: JSON, HTML or plain text, judged by its text.
std::string FaultBodyContentType(std::string_view body);

}  // namespace korvane
