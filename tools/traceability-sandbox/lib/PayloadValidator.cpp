/*
 * Compares a parsed request body with the stage's field layout and gathers a line for each fault
 * instead of stopping at the first. ValidateStageBody runs one TValidator per body: CheckBody
 * settles the outer shape, CheckObject matches keys to layout positions, and CheckValue sends
 * nested objects and lists back round the same route. Scalar rules are small predicates, tied to
 * their kind and message by the KindChecks table. The walk shares one TPath, so a fault is
 * reported wherever the walk stands. TakeLines comes last, as it moves the result out.
 */
#include "tools/traceability-sandbox/lib/PayloadValidator.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "platform/common/Text.h"
#include "platform/time/DateTime.h"
#include "tools/traceability-sandbox/lib/Messages.h"

namespace korvane::sandbox {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTextValue(const TJsonValue& value) { return value.IsString(); }

// Tabs and line breaks are refused anywhere, other blanks only at the ends: "MT 51" passes, " MT"
// does not. Empty text passes.
bool IsCleanTextValue(const TJsonValue& value) {
  if (!value.IsString()) return false;
  const std::string& text = value.AsString();
  if (text.find_first_of("\t\n\r") != std::string::npos) return false;
  // Without the cast, UTF-8 bytes above 127 could be negative and count as blanks.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  return text.empty() || (!isBlank(text.front()) && !isBlank(text.back()));
}

// Judges the number as it was written, so 7.0 is refused although its value is whole.
bool IsIntegerValue(const TJsonValue& value) {
  if (!value.IsNumber()) return false;
  std::string_view text = value.NumberText();
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  // Ten digits are enough for 2147483647; 2147483648 also gets past this line and is stopped by
  // the range test below.
  if (!IsDigits(digits) || digits.size() > 10) return false;
  const std::optional<std::int64_t> number = ParseInteger(text);
  return number && *number >= std::numeric_limits<std::int32_t>::min() &&
         *number <= std::numeric_limits<std::int32_t>::max();
}

bool IsFlagValue(const TJsonValue& value) { return value.IsBoolean(); }

// Exactly two decimals, as the weight pattern "0.00" writes them: 245.50, 0.00, -1.20.
bool IsWeightValue(const TJsonValue& value) {
  if (!value.IsNumber()) return false;
  std::string_view text = value.NumberText();
  if (text.starts_with('-')) text.remove_prefix(1);
  const auto point = text.find('.');
  // For 245.50 the point is at 3 and 6 - 3 - 1 leaves 2 decimals; 245.5 leaves 1 and is refused.
  return point != std::string_view::npos && IsDigits(text.substr(0, point)) &&
         text.size() - point - 1 == 2 && IsDigits(text.substr(point + 1));
}

// A decimal always shows it is one: 12.0, -47.929200000000002, 1.5E-5.
bool IsDecimalValue(const TJsonValue& value) {
  return value.IsNumber() && value.NumberText().find_first_of(".eE") != std::string::npos;
}

bool IsDateValue(const TJsonValue& value) {
  return value.IsString() && TDateTime::ParseIsoDate(value.AsString()).has_value();
}

// yyyy-mm-ddThh:nn:ss.zzzZ, and a real moment.
bool IsUtcTimestampValue(const TJsonValue& value) {
  if (!value.IsString()) return false;
  // A d stands for one digit; any other character must match itself.
  static constexpr std::string_view Pattern = "dddd-dd-ddTdd:dd:dd.dddZ";
  std::string_view text = value.AsString();
  // Equal sizes keep the index inside both texts in the loop.
  if (text.size() != Pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Pattern[i] == 'd' ? !IsDigit(text[i]) : text[i] != Pattern[i]) return false;
  }
  // The pattern alone would let month 13 through, so the parser decides, on the text without its
  // Z.
  return TDateTime::ParseWireText(text.substr(0, text.size() - 1)).has_value();
}

bool IsCnpj14Value(const TJsonValue& value) {
  return value.IsString() && value.AsString().size() >= 14 && IsDigits(value.AsString());
}

bool IsObjectValue(const TJsonValue& value) { return value.IsObject(); }
bool IsListValue(const TJsonValue& value) { return value.IsArray(); }

struct TKindCheck {
  TValueKind Kind;
  bool (*Accepts)(const TJsonValue&);
  std::string_view Fault;
};

// KindCheck counts on finding a row for the kind it is given, so a new TValueKind needs its row
// here.
constexpr std::array KindChecks{
    TKindCheck{TValueKind::Text, IsTextValue, MsgMustBeText},
    TKindCheck{TValueKind::CleanText, IsCleanTextValue, MsgMustBeCleanText},
    TKindCheck{TValueKind::Integer, IsIntegerValue, MsgMustBeInteger},
    TKindCheck{TValueKind::Flag, IsFlagValue, MsgMustBeFlag},
    TKindCheck{TValueKind::Weight, IsWeightValue, MsgMustBeWeight},
    TKindCheck{TValueKind::Decimal, IsDecimalValue, MsgMustBeDecimal},
    TKindCheck{TValueKind::Date, IsDateValue, MsgMustBeDate},
    TKindCheck{TValueKind::UtcTimestamp, IsUtcTimestampValue, MsgMustBeUtcTimestamp},
    TKindCheck{TValueKind::Cnpj14, IsCnpj14Value, MsgMustBeCnpj14},
    TKindCheck{TValueKind::Object, IsObjectValue, MsgMustBeObject},
    TKindCheck{TValueKind::List, IsListValue, MsgMustBeList},
};

const TKindCheck& KindCheck(TValueKind kind) {
  return *std::find_if(KindChecks.begin(), KindChecks.end(),
                       [kind](const TKindCheck& check) { return check.Kind == kind; });
}

// The path of the value being checked, grown and shrunk as the walk goes down and up, and
// only turned into text when a fault is reported.
class TPath {
public:
  explicit TPath(std::string_view root) : FText(root) {}
  const std::string& Text() const { return FText; }

  // Adds one key or index to the path for as long as it is in scope. From "escalas[0]" (10
  // characters) a step to "currais" makes 18, and its end cuts the text back to 10. Steps must
  // therefore end in the reverse order of their creation.
  class TStep {
  public:
    TStep(TPath& path, std::string_view key) : FPath(path), FMark(path.FText.size()) {
      FPath.FText += '.';
      FPath.FText += key;
    }
    TStep(TPath& path, std::size_t index) : FPath(path), FMark(path.FText.size()) {
      fmt::format_to(std::back_inserter(FPath.FText), "[{}]", index);
    }
    ~TStep() { FPath.FText.resize(FMark); }
    // A copy would cut the path back while the original step was still in use.
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

  private:
    TPath& FPath;
    std::size_t FMark;
  };

private:
  std::string FText;
};

class TValidator {
public:
  explicit TValidator(std::string_view root) : FPath(root) {}

  void CheckBody(const TStageLayout& stage, const TJsonValue& body) {
    if (stage.Posting == TPosting::OneObject) {
      // An array gets a message of its own; null and other wrong types are left to CheckObject.
      if (body.IsArray()) Fault(MsgMustBeOneObject);
      else
        CheckObject(body, stage.Fields);
      return;
    }
    if (!body.IsArray()) return Fault(MsgMustBeListOfObjects);
    const auto& items = body.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      TPath::TStep step(FPath, i);
      CheckObject(items[i], stage.Fields);
    }
  }

  std::vector<std::string> TakeLines() {
    // With 53 faults there are 50 lines, and a 51st says that 3 more were left out.
    if (FFaultCount > FLines.size()) FLines.push_back(MsgMoreFaults(FFaultCount - FLines.size()));
    return std::move(FLines);
  }

private:
  void Fault(std::string_view text) {
    // Counted even past the line limit, because TakeLines works out the remainder from it.
    ++FFaultCount;
    if (FLines.size() < MaxFaultLines) FLines.push_back(MsgFaultAt(FPath.Text(), text));
  }

  void CheckObject(const TJsonValue& value, std::span<const TFieldLayout> layout) {
    if (value.IsNull()) return Fault(MsgMustNotBeNull);
    if (!value.IsObject()) return Fault(MsgMustBeObject);
    std::bitset<64> seen;  // no layout has more keys than this (checked in the tests)
    // The highest layout position met so far, against which order is judged; expected is only a
    // guess that speeds up the search.
    std::size_t furthest = 0;
    std::size_t expected = 0;
    for (const auto& [name, member] : value.Members()) {
      TPath::TStep step(FPath, name);
      const std::size_t index = LayoutIndex(layout, name, expected);
      if (index == layout.size()) {
        // The value of an unknown or repeated key is not looked into.
        Fault(MsgUnexpectedKey);
        continue;
      }
      if (seen[index]) {
        Fault(MsgRepeatedKey);
        continue;
      }
      // For a layout a, b, c sent as a, c, b, the b at position 1 comes after furthest reached 2,
      // so the fault names c. The value of b is still checked.
      if (index < furthest) Fault(MsgOutOfOrder(layout[furthest].Key));
      seen[index] = true;
      furthest = std::max(furthest, index);
      expected = index + 1;
      CheckValue(member, layout[index]);
    }
    // A key sent with null was marked as seen, so it is reported as null and not as missing too.
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (seen[i]) continue;
      TPath::TStep step(FPath, layout[i].Key);
      Fault(MsgMissingKey);
    }
  }

  // Keys usually come in layout order, so the expected position is tried first.
  static std::size_t LayoutIndex(std::span<const TFieldLayout> layout, std::string_view name,
                                 std::size_t expected) {
    // After the last key expected equals the layout size, hence the bounds test first.
    if (expected < layout.size() && layout[expected].Key == name) return expected;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].Key == name) return i;
    }
    return layout.size();
  }

  void CheckValue(const TJsonValue& value, const TFieldLayout& field) {
    // Tested before the kind, so null gets the same message whatever the field should hold.
    if (value.IsNull()) return Fault(MsgMustNotBeNull);
    if (field.Kind == TValueKind::Object) return CheckObject(value, field.Nested);
    const TKindCheck& check = KindCheck(field.Kind);
    if (!check.Accepts(value)) return Fault(check.Fault);
    if (field.Kind == TValueKind::List) CheckList(value, field);
  }

  void CheckList(const TJsonValue& list, const TFieldLayout& field) {
    const auto& items = list.Items();
    // A negative ExactCount leaves the length free. A wrong count is reported once on the list,
    // and its elements are still checked unless the list had to be empty.
    if (field.ExactCount >= 0 && items.size() != static_cast<std::size_t>(field.ExactCount))
      Fault(MsgListOfCount(field.ExactCount));
    if (field.ExactCount == 0) return;
    // Gives the elements a layout of their own, so they pass through CheckValue just as fields do.
    const TFieldLayout element{"", field.ElementKind, TValueKind::Text, field.Nested};
    for (std::size_t i = 0; i < items.size(); ++i) {
      TPath::TStep step(FPath, i);
      CheckValue(items[i], element);
    }
  }

  TPath FPath;
  std::vector<std::string> FLines;
  std::size_t FFaultCount = 0;
};

}  // namespace

std::vector<std::string> ValidateStageBody(const TStageLayout& stage, const TJsonValue& body) {
  TValidator validator(stage.Resource);
  validator.CheckBody(stage, body);
  return validator.TakeLines();
}

}  // namespace korvane::sandbox
