#pragma once
// The key layouts of the six stage payloads the traceability service accepts: every key in
// order with the kind of value it must hold. One table drives the validator and the sample
// builder, so a layout is written down once.

#include <span>
#include <string_view>

namespace korvane::sandbox {

enum class TValueKind {
  Text,          // any string
  CleanText,     // a string without TAB, LF, CR and without blanks or control characters at its ends
  Integer,       // a number in plain decimal digits within the signed 32-bit range
  Flag,          // true or false
  Weight,        // a number written with exactly two decimals (245.50)
  Decimal,       // a number with a decimal point or an exponent (12.0, 1.5E-5)
  Date,          // "YYYY-MM-DD"
  UtcTimestamp,  // "yyyy-mm-ddThh:nn:ss.zzzZ"
  Cnpj14,        // a string of at least 14 digits
  Object,        // a nested object with its own layout
  List,          // a list of values of one kind, or of objects with one layout
};

struct TFieldLayout {
  std::string_view Key;
  TValueKind Kind;
  TValueKind ElementKind = TValueKind::Text;  // List: the kind of every element
  std::span<const TFieldLayout> Nested = {};  // Object, or List of Object: the nested layout
  int ExactCount = -1;                        // List: the required element count, -1 for any
};

// How the client posts a stage: the whole array in one request, or one object per request.
enum class TPosting { WholeArray, OneObject };

struct TStageLayout {
  std::string_view Resource;  // "escalas" … "movimentacoes"
  TPosting Posting;
  std::span<const TFieldLayout> Fields;
};

// The six stages in their sending order.
std::span<const TStageLayout> StageLayouts();
// The stage of that resource name (matched exactly), or nullptr.
const TStageLayout* FindStageLayout(std::string_view resource);

}  // namespace korvane::sandbox
