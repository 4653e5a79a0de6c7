#include "platform/rest/RemoteClass.h"

#include "platform/rest/HttpText.h"

#include <stdexcept>
#include <utility>

namespace korvane {

// The dispatcher compares this text with the request's method and sends it in the Allow header, so
// it must stay the exact HTTP token.
std::string_view VerbName(TVerb verb) { return verb == TVerb::Get ? "GET" : "POST"; }

std::string_view ParamKindName(TParamKind kind) {
  switch (kind) {
    case TParamKind::String: return "string";
    case TParamKind::Double: return "double";
    case TParamKind::Integer: return "integer";
    case TParamKind::DateTime: return "date-time";
    case TParamKind::JsonObject: return "JSON object";
    case TParamKind::JsonArray: return "JSON array";
    case TParamKind::DeltaList: return "delta list";
  }
  return "?";
}

std::string_view ResultKindName(TResultKind kind) {
  switch (kind) {
    case TResultKind::None: return "none";
    case TResultKind::String: return "string";
    case TResultKind::Integer: return "integer";
    case TResultKind::Double: return "double";
    case TResultKind::Boolean: return "boolean";
    case TResultKind::JsonArray: return "JSON array";
    case TResultKind::JsonObject: return "JSON object";
    case TResultKind::DataSetList: return "dataset list";
  }
  return "?";
}

bool ResultMatchesKind(TJsonValue::TKind value, TResultKind kind) {
  using enum TJsonValue::TKind;
  switch (kind) {
    // A method without result sends an empty envelope, so whatever value it carries is dropped.
    case TResultKind::None: return true;
    case TResultKind::String: return value == String;
    // Only the JSON kind is looked at, not whether the number has a fraction.
    case TResultKind::Integer: return value == Number;
    case TResultKind::Double: return value == Number || value == Null;
    case TResultKind::Boolean: return value == Boolean;
    case TResultKind::JsonArray: return value == Array || value == Null;
    case TResultKind::JsonObject:
    case TResultKind::DataSetList: return value == Object || value == Null;
  }
  return false;
}

TRemoteResult TRemoteResult::WrittenJson(TJsonValue::TKind kind, TTextBlocks text) {
  TRemoteResult result;
  result.FText = std::move(text);
  result.FTextKind = kind;
  return result;
}

std::string TRemoteResult::TakeText(std::string_view head, std::string_view tail) {
  if (FText) return std::move(*FText).Joined(head, tail);
  // Appended in place and returned by name: `append` returns a reference, and returning
  // that would copy the whole reply once more.
  std::string text(head);
  if (FCompactText) {
    text.append(*FCompactText);
    FCompactText.reset();
  } else {
    FValue.AppendTo(text);
  }
  text.append(tail);
  return text;
}

namespace {

// The values are const or not, and so is the argument returned.
template <class T, class TValues>
auto& ArgumentAs(TValues& values, std::size_t index, std::string_view kindName) {
  if (index >= values.size())
    throw std::out_of_range("Remote argument " + std::to_string(index + 1) + " is missing");
  auto* value = std::get_if<T>(&values[index]);
  if (!value)
    throw std::logic_error("Remote argument " + std::to_string(index + 1) + " is not a " +
                           std::string(kindName));
  return *value;
}

}  // namespace

const std::string& TRemoteArguments::String(std::size_t index) const {
  return ArgumentAs<std::string>(FValues, index, "string");
}
double TRemoteArguments::Double(std::size_t index) const {
  return ArgumentAs<double>(FValues, index, "double");
}
std::int64_t TRemoteArguments::Integer(std::size_t index) const {
  return ArgumentAs<std::int64_t>(FValues, index, "integer");
}
const TDateTime& TRemoteArguments::DateTime(std::size_t index) const {
  return ArgumentAs<TDateTime>(FValues, index, "date-time");
}
const TJsonValue& TRemoteArguments::Json(std::size_t index) const {
  return ArgumentAs<TJsonValue>(FValues, index, "JSON value");
}
TJsonValue TRemoteArguments::TakeJson(std::size_t index) {
  return std::exchange(ArgumentAs<TJsonValue>(FValues, index, "JSON value"), TJsonValue());
}

TRemoteResult::TRemoteResult(double value) : FValue(JsonNumberFromDouble(value)) {}

TRemoteClass::TRemoteClass(std::string name, TFactory factory)
    : FName(std::move(name)), FFactory(std::move(factory)) {}

void TRemoteClass::AddMethod(TRemoteMethod method) {
  // Copied, not moved: the map key and the entry's own Name must both hold it.
  std::string name = method.Name;
  FMethods.insert_or_assign(std::move(name), std::move(method));
}

const TRemoteMethod* TRemoteClass::FindMethod(std::string_view name) const {
  auto found = FMethods.find(name);
  return found == FMethods.end() ? nullptr : &found->second;
}

std::vector<const TRemoteMethod*> TRemoteClass::Methods() const {
  std::vector<const TRemoteMethod*> methods;
  for (const auto& [name, method] : FMethods) methods.push_back(&method);
  return methods;
}

void TRemoteClassRegistry::Add(TRemoteClass remoteClass) {
  std::string name = remoteClass.Name();
  FClasses.insert_or_assign(std::move(name), std::move(remoteClass));
}

const TRemoteClass* TRemoteClassRegistry::Find(std::string_view name) const {
  auto found = FClasses.find(name);
  return found == FClasses.end() ? nullptr : &found->second;
}

std::vector<const TRemoteClass*> TRemoteClassRegistry::Classes() const {
  std::vector<const TRemoteClass*> classes;
  // Map nodes do not move, so these pointers survive later additions; replacing a class changes
  // what they point at.
  for (const auto& [name, remoteClass] : FClasses) classes.push_back(&remoteClass);
  return classes;
}

}  // namespace korvane
