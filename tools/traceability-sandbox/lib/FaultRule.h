#pragma once
// A fault the sandbox injects on purpose, so the client's error paths can be tried: a chosen
// status and body, a delay, a connection closed without an answer, a token that expires, or
// an answer that comes only after the client has given up waiting.
//
// Written as "key=value" items joined by ';', for example
//   stage=caixas;element=2;status=500;body=<html><body>Erro interno</body></html>
// Keys:
//   stage        a stage resource or "autenticacao"; without it, every resource
//   element=N    the N-th request to that resource since the start, counting from 1
//   id_pk=X      a body holding the object whose campo_livre.id_pk is X
//   count=N      the rule applies to N matching requests of the run, then no longer matches
//                (so the next rule gets its turn); "stage=processados;drop;count=2" drops the
//                first two requests to processados
//   status=S     answers S instead of handling the request
//   retry_after  seconds, sent as the Retry-After header of a status answer
//   delay=MS     waits MS milliseconds before the request is handled (or answered by status)
//   late=MS      handles the request as usual (it is accepted and journaled) and only then
//                holds its answer MS milliseconds: a service that answers after the client's
//                read time-out
//   drop         closes the connection without an answer
//   token=expire the presented token stops working and the request is refused
//   body         the answer of a status fault; it takes the rest of the text, ';' included,
//                and so comes last

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonValue.h"

namespace korvane::sandbox {

inline constexpr std::string_view AuthResource = "autenticacao";

struct TFaultRule {
  std::string Stage;                        // empty: every resource
  std::optional<std::int64_t> Element;      // the N-th request to the resource
  std::optional<std::int64_t> IdPk;
  std::optional<int> Status;
  std::string Body;
  std::optional<std::int64_t> Count;        // matching requests it applies to
  std::optional<int> RetryAfter;            // seconds
  std::chrono::milliseconds Delay{0};
  std::chrono::milliseconds Late{0};
  bool Drop = false;
  bool ExpireToken = false;
  std::string Text;                         // as written, for the journal

  // requestNumber counts the requests to that resource from 1; body is null when the
  // request body was not JSON.
  bool Matches(std::string_view resource, std::int64_t requestNumber, const TJsonValue* body) const;
  // Whether the rule changes the answer (as opposed to only delaying it).
  bool Answers() const { return Status.has_value() || Drop || ExpireToken; }
};

// The rules of a run, checked in order: the first that matches and has uses left applies.
// They can be replaced while the sandbox runs; thread-safe.
class TFaultRuleSet {
public:
  explicit TFaultRuleSet(std::vector<TFaultRule> rules = {}) { Replace(std::move(rules)); }

  // The new rules start with all their uses.
  void Replace(std::vector<TFaultRule> rules);
  // The rule for this request, counted as one use of it, or std::nullopt.
  std::optional<TFaultRule> Pick(std::string_view resource, std::int64_t requestNumber, const TJsonValue* body);

private:
  struct TEntry {
    TFaultRule Rule;
    std::int64_t Uses = 0;
  };
  std::mutex FMutex;
  std::vector<TEntry> FEntries;
};

// The rule, or std::nullopt with *error telling what is wrong with the text.
[[nodiscard]] std::optional<TFaultRule> ParseFaultRule(std::string_view text, std::string* error);

// The content type a fault body is sent with: JSON, HTML or plain text, judged by its text.
std::string FaultBodyContentType(std::string_view body);

}  // namespace korvane::sandbox
