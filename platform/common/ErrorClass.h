#pragma once
// Names an error by the first class of a table it belongs to, for messages that head each
// line with the error's class name ("EDbError …").

#include <exception>
#include <span>
#include <string_view>

namespace korvane {

struct TErrorClass {
  std::string_view Name;
  bool (*Matches)(const std::exception&);
};

template <class TError>
bool IsErrorOf(const std::exception& error) {
  return dynamic_cast<const TError*>(&error) != nullptr;
}

template <class TError>
constexpr TErrorClass ErrorClassOf(std::string_view name) {
  return {name, &IsErrorOf<TError>};
}

// The name of the first class in `classes` (most derived first) the error belongs to;
// "Exception" when it belongs to none.
inline std::string_view ErrorClassName(const std::exception& error, std::span<const TErrorClass> classes) {
  for (const TErrorClass& errorClass : classes) {
    if (errorClass.Matches(error)) return errorClass.Name;
  }
  return "Exception";
}

}  // namespace korvane
