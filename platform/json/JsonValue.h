#pragma once
// An ordered, number-preserving JSON value: members keep their insertion order and a
// number keeps the exact text it was written or parsed with ("245.50" stays "245.50").

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

// Raised for a malformed document, a missing required member or a kind mismatch.
class EJsonError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TJsonValue {
public:
  enum class TKind { Null, Boolean, Number, String, Array, Object };
  using TMember = std::pair<std::string, TJsonValue>;

  TJsonValue() = default;  // null
  // Copying recurses over the nesting; destroying and assigning do not, so a deep value
  // built by hand goes away without exhausting the stack.
  TJsonValue(const TJsonValue& other) = default;
  TJsonValue(TJsonValue&& other) noexcept = default;
  // Safe when the source lives inside this value (value = value.Items()[0]).
  TJsonValue& operator=(const TJsonValue& other);
  TJsonValue& operator=(TJsonValue&& other) noexcept;
  ~TJsonValue();
  void Swap(TJsonValue& other) noexcept;

  static TJsonValue Null() { return {}; }
  static TJsonValue Boolean(bool value);
  // The text must be a valid JSON number; it is stored as given.
  static TJsonValue Number(std::string text);
  static TJsonValue Integer(std::int64_t value);
  // Throws EJsonError when the text is not valid UTF-8.
  static TJsonValue String(std::string utf8);
  static TJsonValue Array();
  static TJsonValue Object();
  // Throws EJsonError ("<what> is not valid UTF-8 (byte N)") for text that is not.
  static void RequireUtf8(std::string_view text, const char* what);

  TKind Kind() const { return FKind; }
  // "null", "boolean", "number", "string", "array" or "object".
  static std::string_view KindName(TKind kind);
  bool IsNull() const { return FKind == TKind::Null; }
  bool IsBoolean() const { return FKind == TKind::Boolean; }
  bool IsNumber() const { return FKind == TKind::Number; }
  bool IsString() const { return FKind == TKind::String; }
  bool IsArray() const { return FKind == TKind::Array; }
  bool IsObject() const { return FKind == TKind::Object; }

  // Readers throw EJsonError when the value is of another kind.
  bool AsBoolean() const;
  const std::string& NumberText() const;
  std::int64_t AsInt64() const;  // a number without fraction or exponent, in range
  double AsDouble() const;
  const std::string& AsString() const;
  // The string moved out (a long text is then not held twice); the value is left "".
  std::string TakeString();

  // Arrays.
  const std::vector<TJsonValue>& Items() const;
  std::vector<TJsonValue>& Items();
  TJsonValue& Add(TJsonValue item);  // returns the added item

  // Objects. Set appends a member, or replaces the value of the first member of that name.
  const std::vector<TMember>& Members() const;
  std::vector<TMember>& Members();
  TJsonValue& Set(std::string name, TJsonValue value);  // returns the stored value
  // Appends without looking for an earlier member of the same name (fast path for builders).
  TJsonValue& Append(std::string name, TJsonValue value);
  const TJsonValue* Find(std::string_view name) const;  // first member of that name, or nullptr
  TJsonValue* Find(std::string_view name);
  // The member's value; throws EJsonError naming the member when it is absent.
  const TJsonValue& Get(std::string_view name) const;

  std::size_t Size() const;  // items of an array, members of an object, 0 otherwise

  // Compact UTF-8 text. Escapes \" \\ \b \f \n \r \t, other characters below 32 as
  // \u00xx (lower-case hex); '/' and non-ASCII characters are written as they are.
  std::string ToString() const;
  // The same text, appended to out.
  void AppendTo(std::string& out) const;
  // Compact text in which every character below 32 or above 127 is a \uXXXX escape
  // (a surrogate pair beyond the basic plane), lower-case hex; \" and \\ as in ToString.
  std::string ToAsciiString() const;

  // Documents nested deeper than this are refused rather than risk the stack of a reader.
  static constexpr std::size_t MaxDepth = 512;

  // Parses one JSON document (RFC 8259). Throws EJsonError with the position on failure.
  // Numbers beyond a double's range (1e400) are refused; larger integers than 64 bits are
  // kept as their text.
  static TJsonValue Parse(std::string_view text);
  // As Parse, but returns std::nullopt and fills *error instead of throwing.
  [[nodiscard]] static std::optional<TJsonValue> TryParse(std::string_view text, std::string* error = nullptr);
  // As TryParse, the text consumed: when its string literals of at least `inPlaceBytes`
  // are together longer than the rest of the text, they are decoded without the lexer, the
  // longest where it lies, keeping the text's memory, the others once into strings of their
  // own; so a document made mostly of long texts (a request carrying a send log) is held
  // about once while it is read, not three times. Same values and messages as TryParse, but
  // for the bytes a message quotes as read last, which show such a literal as "".
  static constexpr std::size_t InPlaceStringBytes = 1024 * 1024;
  [[nodiscard]] static std::optional<TJsonValue> TryParseTaking(std::string&& text, std::string* error = nullptr,
                                                                std::size_t inPlaceBytes = InPlaceStringBytes);

  // Structural: same kinds, number texts, strings, items, and members in the same order.
  friend bool operator==(const TJsonValue& a, const TJsonValue& b);

private:
  friend class TJsonBuilder;
  using TItems = std::vector<TJsonValue>;
  using TMembers = std::vector<TMember>;

  TJsonValue(TKind kind, std::string text);
  void RequireKind(TKind kind) const;
  const std::string& Text() const { return std::get<std::string>(FData); }
  const TItems& ItemsOf() const { return std::get<TItems>(FData); }
  TItems& ItemsOf() { return std::get<TItems>(FData); }
  const TMembers& MembersOf() const { return std::get<TMembers>(FData); }
  TMembers& MembersOf() { return std::get<TMembers>(FData); }

  TKind FKind = TKind::Null;
  bool FBoolean = false;
  // The number text or string value, the items of an array or the members of an object:
  // one of them, so that a value and a member stay small (a document is mostly walked).
  std::variant<std::string, TItems, TMembers> FData;
};

}  // namespace korvane
