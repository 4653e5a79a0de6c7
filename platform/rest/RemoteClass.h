#pragma once
// The catalogue a remote class publishes: for each method its name, verb, parameter and
// result kinds, and the invoker that calls it on the caller's per-session instance.

#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"
#include "platform/time/DateTime.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

enum class TVerb { Get, Post };

enum class TParamKind { String, Double, Integer, DateTime, JsonObject, JsonArray, DeltaList };

enum class TResultKind { None, String, Integer, Double, Boolean, JsonArray, JsonObject, DataSetList };

std::string_view VerbName(TVerb verb);  // "GET", "POST"
std::string_view ParamKindName(TParamKind kind);
std::string_view ResultKindName(TResultKind kind);

// Whether a result value is of the method's declared kind: what the server lets a method
// send and what the client accepts. null stands for "no value" only where a method can give
// none: a double that is not finite (JSON has no form for it) and a JSON array, JSON object
// or dataset list that is not there. A string, an integer and a boolean are always values.
bool ResultMatchesKind(TJsonValue::TKind value, TResultKind kind);
inline bool ResultMatchesKind(const TJsonValue& value, TResultKind kind) { return ResultMatchesKind(value.Kind(), kind); }

// The decoded arguments of one call, in the order the method declares them. Each reader
// expects the kind the method declared at that position.
class TRemoteArguments {
public:
  using TValue = std::variant<std::string, double, std::int64_t, TDateTime, TJsonValue>;

  TRemoteArguments() = default;
  explicit TRemoteArguments(std::vector<TValue> values) : FValues(std::move(values)) {}

  std::size_t Size() const { return FValues.size(); }
  const std::string& String(std::size_t index) const;
  double Double(std::size_t index) const;
  std::int64_t Integer(std::size_t index) const;
  const TDateTime& DateTime(std::size_t index) const;
  const TJsonValue& Json(std::size_t index) const;  // JSON object, array or delta list
  // The JSON argument moved out (a large one is then not held twice); it is left null.
  TJsonValue TakeJson(std::size_t index);
  // A JSON argument read through the type's own wire form (a delta list, for example).
  template <class T>
  T Decode(std::size_t index) const {
    return T::FromJson(Json(index));
  }

private:
  std::vector<TValue> FValues;
};

// Anything that writes itself as JSON (a dataset list, for example).
template <class T>
concept JsonWritable = requires(const T& value) {
  { value.ToJson() } -> std::convertible_to<TJsonValue>;
};

// Anything that also writes its JSON as text, a value of a known kind, without a value
// tree first.
template <class T>
concept JsonTextWritable = requires(const T& value, TJsonStreamWriter& out) {
  value.WriteJson(out);
  { T::WrittenKind } -> std::convertible_to<TJsonValue::TKind>;
};

// What a method hands back. Default-constructed (or from an empty optional) it is "no
// object", written as null.
class TRemoteResult {
public:
  TRemoteResult() = default;
  TRemoteResult(std::string text) : FValue(TJsonValue::String(std::move(text))) {}
  TRemoteResult(const char* text) : TRemoteResult(std::string(text)) {}
  TRemoteResult(int value) : FValue(TJsonValue::Integer(value)) {}
  TRemoteResult(std::int64_t value) : FValue(TJsonValue::Integer(value)) {}
  TRemoteResult(double value);
  TRemoteResult(bool value) : FValue(TJsonValue::Boolean(value)) {}
  TRemoteResult(TJsonValue value) : FValue(std::move(value)) {}
  template <JsonWritable T>
  TRemoteResult(const T& value) {
    if constexpr (JsonTextWritable<T>) {
      std::string text;
      {
        TJsonStreamWriter out(text);
        value.WriteJson(out);
      }
      FCompactText = std::move(text);
      FTextKind = T::WrittenKind;
    } else {
      FValue = value.ToJson();
    }
  }
  template <class T>
  TRemoteResult(const std::optional<T>& value) {
    if (value) *this = TRemoteResult(*value);
  }

  // A value its method wrote as JSON text already (compact, as TJsonValue::ToString writes
  // it), of this kind: a large result goes out without a value tree, and without a move
  // of its whole text while it grew. The text is the method's word: one complete value of
  // that kind.
  static TRemoteResult WrittenJson(TJsonValue::TKind kind, TTextBlocks text);

  TJsonValue::TKind Kind() const { return FText || FCompactText ? FTextKind : FValue.Kind(); }
  // The value of a result that was not written as text; null for one that was.
  const TJsonValue& Value() const { return FValue; }
  // The value's compact text, taken out of the result, with `head` in front of it and
  // `tail` behind (an envelope written around it at no further cost).
  std::string TakeText(std::string_view head = {}, std::string_view tail = {});
  // The text of a result its method wrote as text, taken out of the result; none for a value.
  std::optional<TTextBlocks> TakeWrittenText() { return std::exchange(FText, std::nullopt); }

private:
  TJsonValue FValue;
  std::optional<TTextBlocks> FText;
  std::optional<std::string> FCompactText;  // a short result written as text: it goes out in one piece
  TJsonValue::TKind FTextKind = TJsonValue::TKind::Null;
};

// A method entry. The invoker gets the session's instance of the class (type-erased) and
// the decoded arguments, which are the call's own: it may take them.
struct TRemoteMethod {
  using TInvoker = std::function<TRemoteResult(void* instance, TRemoteArguments& args)>;

  std::string Name;
  TVerb Verb = TVerb::Get;
  std::vector<TParamKind> Params;
  TResultKind Result = TResultKind::None;
  TInvoker Invoke;
};

// A remote class: the name used in URLs, a factory for the per-session instance, and its
// methods.
class TRemoteClass {
public:
  using TFactory = std::function<std::shared_ptr<void>()>;

  TRemoteClass(std::string name, TFactory factory);

  const std::string& Name() const { return FName; }
  std::shared_ptr<void> CreateInstance() const { return FFactory(); }
  // Replaces an earlier entry of the same name.
  void AddMethod(TRemoteMethod method);
  const TRemoteMethod* FindMethod(std::string_view name) const;  // exact name, or nullptr
  std::vector<const TRemoteMethod*> Methods() const;             // by name

private:
  std::string FName;
  TFactory FFactory;
  std::map<std::string, TRemoteMethod, std::less<>> FMethods;
};

// Typed front for building a TRemoteClass over a C++ class T with a default constructor
// (or a factory given explicitly).
template <class T>
class TRemoteClassOf {
public:
  using TTypedInvoker = std::function<TRemoteResult(T& instance, TRemoteArguments& args)>;

  explicit TRemoteClassOf(std::string name)
      : FClass(std::move(name), [] { return std::static_pointer_cast<void>(std::make_shared<T>()); }) {}
  TRemoteClassOf(std::string name, std::function<std::shared_ptr<T>()> factory)
      : FClass(std::move(name), [factory = std::move(factory)] {
          return std::static_pointer_cast<void>(factory());
        }) {}

  TRemoteClassOf& Method(std::string name, TVerb verb, std::vector<TParamKind> params,
                         TResultKind result, TTypedInvoker invoker) {
    FClass.AddMethod({std::move(name), verb, std::move(params), result,
                      [invoker = std::move(invoker)](void* instance, TRemoteArguments& args) {
                        return invoker(*static_cast<T*>(instance), args);
                      }});
    return *this;
  }

  TRemoteClass Build() && { return std::move(FClass); }

private:
  TRemoteClass FClass;
};

// Every remote class the server publishes, by name.
class TRemoteClassRegistry {
public:
  void Add(TRemoteClass remoteClass);  // replaces a class of the same name
  const TRemoteClass* Find(std::string_view name) const;
  std::vector<const TRemoteClass*> Classes() const;  // by name

private:
  std::map<std::string, TRemoteClass, std::less<>> FClasses;
};

}  // namespace korvane
