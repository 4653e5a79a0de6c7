/*
 * Turns the text of a fault rule into a TFaultRule and decides which rule, if any, a request gets.
 * ParseFaultRule cuts the text at ';', ApplyItem hands an item to the setter of its key, and
 * CheckComplete then refuses combinations that cannot be carried out. Setters and checks answer
 * with a message, and an empty one means success. TFaultRuleSet keeps the rules and their use
 * counts behind one mutex, and Pick walks them in order, asking Matches about the request.
 */
#include "tools/traceability-sandbox/lib/FaultRule.h"

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "platform/common/Text.h"
#include "tools/traceability-sandbox/lib/Messages.h"
#include "tools/traceability-sandbox/lib/StageLayouts.h"

namespace korvane::sandbox {
namespace {

bool IsKnownResource(std::string_view name) {
  return name == AuthResource || FindStageLayout(name) != nullptr;
}

// Applies one "key=value" item to the rule; returns the error text, empty when fine.
using TItemSetter = std::function<std::string(TFaultRule&, std::string_view)>;

std::string SetStage(TFaultRule& rule, std::string_view value) {
  if (!IsKnownResource(value)) return MsgRuleUnknownStage(value);
  rule.Stage = value;
  return {};
}

std::string SetElement(TFaultRule& rule, std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number || *number < 1) return MsgRuleElement(value);
  rule.Element = number;
  return {};
}

std::string SetIdPk(TFaultRule& rule, std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number) return MsgRuleIdPk(value);
  rule.IdPk = number;
  return {};
}

// The range test comes before the cast, so narrowing to int loses nothing: 100 and 599 pass, 99
// and 600 are refused.
std::string SetStatus(TFaultRule& rule, std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number || *number < 100 || *number > 599) return MsgRuleStatus(value);
  rule.Status = static_cast<int>(*number);
  return {};
}

// Shared by delay and late; key only names the item in the message. A refused value leaves target
// as it was.
std::string SetMilliseconds(std::string_view key, std::string_view value, std::chrono::milliseconds& target) {
  const auto number = ParseInteger(value);
  if (!number || *number < 0 || *number > 600'000) return MsgRuleMilliseconds(key, value);
  target = std::chrono::milliseconds(*number);
  return {};
}

std::string SetDelay(TFaultRule& rule, std::string_view value) { return SetMilliseconds("delay", value, rule.Delay); }

std::string SetLate(TFaultRule& rule, std::string_view value) { return SetMilliseconds("late", value, rule.Late); }

std::string SetRetryAfter(TFaultRule& rule, std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number || *number < 0 || *number > 86'400) return MsgRuleRetryAfter(value);
  rule.RetryAfter = static_cast<int>(*number);
  return {};
}

std::string SetCount(TFaultRule& rule, std::string_view value) {
  const auto number = ParseInteger(value);
  if (!number || *number < 1) return MsgRuleCount(value);
  rule.Count = number;
  return {};
}

std::string SetDrop(TFaultRule& rule, std::string_view value) {
  // "drop" and "drop=" both arrive here with an empty value and are accepted; "drop=1" is refused.
  if (!value.empty()) return std::string(MsgRuleDropTakesNoValue);
  rule.Drop = true;
  return {};
}

std::string SetToken(TFaultRule& rule, std::string_view value) {
  if (value != "expire") return MsgRuleToken(value);
  rule.ExpireToken = true;
  return {};
}

struct TItemKey {
  std::string_view Name;
  TItemSetter Set;
};

// The array size must equal the number of entries. A spare slot would have an empty name and an
// empty setter, so an item such as "=5" would match it and throw std::bad_function_call. The body
// key is absent because ParseFaultRule takes it before items are split.
const std::array<TItemKey, 10>& ItemKeys() {
  static const std::array<TItemKey, 10> keys{{
      {"stage", SetStage},
      {"element", SetElement},
      {"id_pk", SetIdPk},
      {"count", SetCount},
      {"status", SetStatus},
      {"retry_after", SetRetryAfter},
      {"delay", SetDelay},
      {"late", SetLate},
      {"drop", SetDrop},
      {"token", SetToken},
  }};
  return keys;
}

std::string ApplyItem(TFaultRule& rule, std::string_view item) {
  // Only the first '=' separates: "stage=a=b" has the value "a=b". Without any '=', substr(0,
  // npos) makes the whole item the key. A key given twice overwrites its earlier value, so
  // "status=500;status=503" leaves 503.
  const auto equals = item.find('=');
  const std::string_view key = Trim(item.substr(0, equals));
  const std::string_view value = equals == std::string_view::npos ? std::string_view{} : Trim(item.substr(equals + 1));
  for (const auto& known : ItemKeys()) {
    if (known.Name == key) return known.Set(rule, value);
  }
  return MsgRuleUnknownKey(key);
}

// A rule that cannot be carried out as written, and what to say about it.
struct TInconsistency {
  bool (*Found)(const TFaultRule&);
  std::string_view Message;
};

// The order decides which message is given, since CheckComplete stops at the first hit.
// "retry_after=5" alone fits both the second and the third test and is told that it needs a
// status. No test limits delay, so it combines with everything, but "delay=0" alone counts as no
// fault.
constexpr TInconsistency Inconsistencies[] = {
    {[](const TFaultRule& rule) { return !rule.Body.empty() && !rule.Status; }, MsgRuleBodyNeedsStatus},
    {[](const TFaultRule& rule) { return rule.RetryAfter && !rule.Status; }, MsgRuleRetryAfterNeedsStatus},
    {[](const TFaultRule& rule) { return !rule.Answers() && rule.Delay.count() == 0 && rule.Late.count() == 0; },
     MsgRuleNoFault},
    {[](const TFaultRule& rule) { return rule.Drop && (rule.Status || rule.ExpireToken); }, MsgRuleDropAlone},
    {[](const TFaultRule& rule) { return rule.Late.count() > 0 && rule.Answers(); }, MsgRuleLateAlone},
};

std::string CheckComplete(const TFaultRule& rule) {
  for (const auto& inconsistency : Inconsistencies) {
    if (inconsistency.Found(rule)) return std::string(inconsistency.Message);
  }
  return {};
}

// The id must be a JSON number: an id_pk written as the text "7" does not match 7. A missing or
// wrongly typed block is simply no match.
bool HoldsIdPk(const TJsonValue& object, std::int64_t idPk) {
  if (!object.IsObject()) return false;
  const TJsonValue* block = object.Find("campo_livre");
  const TJsonValue* id = block && block->IsObject() ? block->Find("id_pk") : nullptr;
  if (!id || !id->IsNumber()) return false;
  const auto value = ParseInteger(id->NumberText());
  return value && *value == idPk;
}

}  // namespace

// Criteria that are set must all hold, and those not set are skipped. For a list body one item
// with the id is enough; an empty list has none and does not match.
bool TFaultRule::Matches(std::string_view resource, std::int64_t requestNumber, const TJsonValue* body) const {
  if (!Stage.empty() && Stage != resource) return false;
  if (Element && *Element != requestNumber) return false;
  if (IdPk) {
    if (!body) return false;
    if (body->IsArray()) {
      const auto& items = body->Items();
      return std::any_of(items.begin(), items.end(), [this](const TJsonValue& item) { return HoldsIdPk(item, *IdPk); });
    }
    return HoldsIdPk(*body, *IdPk);
  }
  return true;
}

void TFaultRuleSet::Replace(std::vector<TFaultRule> rules) {
  // The entries are built before the lock is taken, so a request in Pick waits only for the final
  // move.
  std::vector<TEntry> entries;
  entries.reserve(rules.size());
  for (auto& rule : rules) entries.push_back({std::move(rule), 0});
  std::lock_guard lock(FMutex);
  FEntries = std::move(entries);
}

std::optional<TFaultRule> TFaultRuleSet::Pick(std::string_view resource, std::int64_t requestNumber,
                                              const TJsonValue* body) {
  std::lock_guard lock(FMutex);
  for (auto& entry : FEntries) {
    const bool usesLeft = !entry.Rule.Count || entry.Uses < *entry.Rule.Count;
    if (usesLeft && entry.Rule.Matches(resource, requestNumber, body)) {
      // Choosing and counting happen under the same lock, so two requests at once cannot both take
      // the last use. A request that does not match costs nothing.
      ++entry.Uses;
      // A copy is returned because Replace may discard the entry as soon as the lock is released.
      return entry.Rule;
    }
  }
  return std::nullopt;
}

std::optional<TFaultRule> ParseFaultRule(std::string_view text, std::string* error) {
  TFaultRule rule;
  rule.Text = text;
  auto fail = [&](std::string message) -> std::optional<TFaultRule> {
    if (error) *error = MsgRuleFault(text, message);
    return std::nullopt;
  };
  std::string_view rest = text;
  while (!Trim(rest).empty()) {
    const std::string_view trimmed = Trim(rest);
    // Tested before the cut at ';', so "body=a;b" keeps "a;b" whole. The key must touch its '=':
    // "body =x" goes to ApplyItem and fails as an unknown key.
    if (trimmed.starts_with("body=")) {
      rule.Body = trimmed.substr(5);
      break;
    }
    const auto semicolon = rest.find(';');
    const std::string_view item = rest.substr(0, semicolon);
    // The npos test ends the loop after the last item. Without it npos + 1 would wrap to 0 and the
    // same text would be read again forever.
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    // Empty items are skipped, so a trailing or doubled ';' does no harm.
    if (Trim(item).empty()) continue;
    if (auto message = ApplyItem(rule, item); !message.empty()) return fail(std::move(message));
  }
  if (auto message = CheckComplete(rule); !message.empty()) return fail(std::move(message));
  return rule;
}

// JSON is tried first; after that, any text whose first visible character is '<' is sent as HTML.
std::string FaultBodyContentType(std::string_view body) {
  if (TJsonValue::TryParse(body)) return "application/json; charset=utf-8";
  if (Trim(body).starts_with('<')) return "text/html; charset=utf-8";
  return "text/plain; charset=utf-8";
}

}  // namespace korvane::sandbox
