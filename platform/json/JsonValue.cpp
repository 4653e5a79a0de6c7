/*
 * Builds, reads, changes, compares and destroys JSON values. The kind tag says which alternative
 * of the variant is in use: text for numbers and strings, a vector of items, or a vector of named
 * members. Factories check text before it is stored, and accessors check the kind before they
 * reach into the variant, so misuse surfaces as EJsonError. Destruction and comparison keep work
 * lists in place of recursion, so their stack use does not grow with nesting.
 */
#include "platform/json/JsonValue.h"

#include "platform/common/Text.h"
#include "platform/common/Utf8.h"
#include "platform/json/JsonMessages.h"
#include "platform/json/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

const char* Article(TJsonValue::TKind kind) {
  return kind == TJsonValue::TKind::Array || kind == TJsonValue::TKind::Object ? "an" : "a";
}

// Moves the children of value (items or member values) onto pending, leaving it childless.
void MoveChildren(TJsonValue& value, std::vector<TJsonValue>& pending) {
  if (value.IsArray()) {
    for (TJsonValue& item : value.Items()) pending.push_back(std::move(item));
    // The items left here are moved-from shells with empty vectors, so clearing them does not
    // descend into the tree.
    value.Items().clear();
  } else if (value.IsObject()) {
    for (TJsonValue::TMember& member : value.Members()) pending.push_back(std::move(member.second));
    value.Members().clear();
  }
}

// Size() is 0 for scalars and empty containers, so [1,2] and [[]] give false while [[1]] gives
// true.
bool HasGrandchildren(const TJsonValue& value) {
  if (value.IsArray())
    return std::any_of(value.Items().begin(), value.Items().end(), [](const TJsonValue& item) { return item.Size() > 0; });
  if (value.IsObject())
    return std::any_of(value.Members().begin(), value.Members().end(),
                       [](const TJsonValue::TMember& member) { return member.second.Size() > 0; });
  return false;
}

// Compares everything but the children themselves: kind, scalar, sizes and member names.
bool SameShape(const TJsonValue& a, const TJsonValue& b) {
  // The kinds must match first: the accessors below throw on a value of another kind.
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case TJsonValue::TKind::Null: return true;
    case TJsonValue::TKind::Boolean: return a.AsBoolean() == b.AsBoolean();
    // Numbers compare as text, so 1.0 and 1 differ.
    case TJsonValue::TKind::Number: return a.NumberText() == b.NumberText();
    case TJsonValue::TKind::String: return a.AsString() == b.AsString();
    case TJsonValue::TKind::Array: return a.Size() == b.Size();
    case TJsonValue::TKind::Object: break;
  }
  // Equal sizes keep the index into b's members in range below.
  if (a.Size() != b.Size()) return false;
  for (std::size_t i = 0; i < a.Size(); ++i) {
    if (a.Members()[i].first != b.Members()[i].first) return false;
  }
  return true;
}

}  // namespace

TJsonValue& TJsonValue::operator=(const TJsonValue& other) {
  // The copy is complete before this value changes, so a copy that throws leaves it as it was.
  TJsonValue copy(other);
  Swap(copy);
  return *this;
}

TJsonValue& TJsonValue::operator=(TJsonValue&& other) noexcept {
  // Taking other out first keeps this safe when other is one of this value's children.
  TJsonValue taken(std::move(other));
  // The old content leaves with taken at the end of the scope. On self-assignment the swap puts
  // the value back.
  Swap(taken);
  return *this;
}

// Sets the variant's alternative to agree with the kind, which ItemsOf, MembersOf and Text rely
// on. The text is ignored for containers and stays empty for a boolean.
TJsonValue::TJsonValue(TKind kind, std::string text) : FKind(kind) {
  if (kind == TKind::Array) FData.emplace<TItems>();
  else if (kind == TKind::Object) FData.emplace<TMembers>();
  else FData = std::move(text);
}

TJsonValue::~TJsonValue() {
  // Plain member destruction recurses once per level; flatten deep values onto a list.
  if (!HasGrandchildren(*this)) return;
  std::vector<TJsonValue> pending;
  MoveChildren(*this, pending);
  while (!pending.empty()) {
    TJsonValue last = std::move(pending.back());
    // Popped before the children are pushed, or the pop would drop one of them. For [[1],[2]] the
    // list holds [1] and [2], then [1] and 2. Each value taken off is childless when it dies, so
    // its own destructor returns at once.
    pending.pop_back();
    MoveChildren(last, pending);
  }
}

void TJsonValue::Swap(TJsonValue& other) noexcept {
  // Tag and data must change hands together, or an accessor would ask the variant for the wrong
  // alternative.
  std::swap(FKind, other.FKind);
  std::swap(FBoolean, other.FBoolean);
  FData.swap(other.FData);
}

std::string_view TJsonValue::KindName(TKind kind) {
  // Indexed by the enum's value, so the order must follow TKind.
  static constexpr std::string_view Names[] = {"null", "boolean", "number", "string", "array", "object"};
  return Names[static_cast<int>(kind)];
}

TJsonValue TJsonValue::Boolean(bool value) {
  TJsonValue result(TKind::Boolean, {});
  result.FBoolean = value;
  return result;
}

TJsonValue TJsonValue::Number(std::string text) {
  if (!json_text::IsNumber(text)) throw EJsonError(json_messages::InvalidNumber(text));
  return TJsonValue(TKind::Number, std::move(text));
}

TJsonValue TJsonValue::Integer(std::int64_t value) {
  // std::to_string yields only digits and an optional minus sign, which fits the number grammar
  // without a check.
  return TJsonValue(TKind::Number, std::to_string(value));
}

TJsonValue TJsonValue::String(std::string utf8) {
  RequireUtf8(utf8, "String");
  return TJsonValue(TKind::String, std::move(utf8));
}

void TJsonValue::RequireUtf8(std::string_view text, const char* what) {
  if (const auto bad = FindInvalidUtf8(text)) {
    throw EJsonError(json_messages::NotUtf8(what, *bad));
  }
}

TJsonValue TJsonValue::Array() { return TJsonValue(TKind::Array, {}); }
TJsonValue TJsonValue::Object() { return TJsonValue(TKind::Object, {}); }

void TJsonValue::RequireKind(TKind kind) const {
  if (FKind != kind) {
    throw EJsonError(json_messages::ExpectedKind(Article(kind), KindName(kind), Article(FKind), KindName(FKind)));
  }
}

bool TJsonValue::AsBoolean() const {
  RequireKind(TKind::Boolean);
  return FBoolean;
}

const std::string& TJsonValue::NumberText() const {
  RequireKind(TKind::Number);
  return Text();
}

std::int64_t TJsonValue::AsInt64() const {
  RequireKind(TKind::Number);
  const std::string& text = Text();
  // Judged by spelling, not by value: 2.0 and 1e3 are refused although they are whole.
  if (!json_text::IsIntegerText(text)) throw EJsonError(json_messages::NotAnInteger(text));
  if (const auto value = ParseInteger(text)) return *value;
  throw EJsonError(json_messages::OutOfInt64(text));
}

double TJsonValue::AsDouble() const {
  RequireKind(TKind::Number);
  const std::string& text = Text();
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed and the result finite; 1e400 ends here.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw EJsonError(json_messages::OutOfDouble(text));
  }
  return value;
}

const std::string& TJsonValue::AsString() const {
  RequireKind(TKind::String);
  return Text();
}

std::string TJsonValue::TakeString() {
  RequireKind(TKind::String);
  // The kind stays String and the variant still holds a string, so the value remains usable.
  return std::exchange(std::get<std::string>(FData), std::string());
}

const std::vector<TJsonValue>& TJsonValue::Items() const {
  RequireKind(TKind::Array);
  return ItemsOf();
}

std::vector<TJsonValue>& TJsonValue::Items() {
  RequireKind(TKind::Array);
  return ItemsOf();
}

TJsonValue& TJsonValue::Add(TJsonValue item) {
  RequireKind(TKind::Array);
  // The returned reference is valid only until the vector reallocates, for example on a later Add.
  return ItemsOf().emplace_back(std::move(item));
}

const std::vector<TJsonValue::TMember>& TJsonValue::Members() const {
  RequireKind(TKind::Object);
  return MembersOf();
}

std::vector<TJsonValue::TMember>& TJsonValue::Members() {
  RequireKind(TKind::Object);
  return MembersOf();
}

TJsonValue& TJsonValue::Set(std::string name, TJsonValue value) {
  // Find also rejects a non-object. A replaced member keeps its place, and later duplicates of the
  // name are left alone. The search is linear, so filling a large object this way takes quadratic
  // time.
  if (TJsonValue* existing = Find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  return Append(std::move(name), std::move(value));
}

TJsonValue& TJsonValue::Append(std::string name, TJsonValue value) {
  RequireKind(TKind::Object);
  // Checked before the insertion, so a bad name leaves the object unchanged.
  RequireUtf8(name, "Member name");
  return MembersOf().emplace_back(std::move(name), std::move(value)).second;
}

const TJsonValue* TJsonValue::Find(std::string_view name) const {
  for (const TMember& member : Members()) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

TJsonValue* TJsonValue::Find(std::string_view name) {
  // as_const selects the const overload; without it this would call itself endlessly. Casting
  // const away is valid because this object is not const here.
  return const_cast<TJsonValue*>(std::as_const(*this).Find(name));
}

const TJsonValue& TJsonValue::Get(std::string_view name) const {
  const TJsonValue* member = Find(name);
  if (member == nullptr) throw EJsonError(json_messages::MissingMember(name));
  return *member;
}

std::size_t TJsonValue::Size() const {
  // Unlike Items and Members this does not throw for scalars, which HasGrandchildren depends on.
  if (FKind == TKind::Array) return ItemsOf().size();
  if (FKind == TKind::Object) return MembersOf().size();
  return 0;
}

bool operator==(const TJsonValue& a, const TJsonValue& b) {
  // Walks both values side by side without recursion.
  std::vector<std::pair<const TJsonValue*, const TJsonValue*>> pending{{&a, &b}};
  while (!pending.empty()) {
    // The pair is copied out, so it outlives the pop.
    const auto [left, right] = pending.back();
    pending.pop_back();
    // Besides ending early on a difference, this ensures equal kinds and sizes, so the loops below
    // can index the right side by the left side's count.
    if (!SameShape(*left, *right)) return false;
    if (left->IsArray()) {
      for (std::size_t i = 0; i < left->ItemsOf().size(); ++i)
        pending.emplace_back(&left->ItemsOf()[i], &right->ItemsOf()[i]);
    } else if (left->IsObject()) {
      for (std::size_t i = 0; i < left->MembersOf().size(); ++i)
        pending.emplace_back(&left->MembersOf()[i].second, &right->MembersOf()[i].second);
    }
  }
  return true;
}

}  // namespace korvane
