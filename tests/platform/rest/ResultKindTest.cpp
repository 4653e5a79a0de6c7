// The one check of a result's kind, which the server's dispatcher and the client's proxy
// share: which JSON values each declared result kind admits.

#include "platform/rest/RemoteClass.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using R = TResultKind;

struct TResultCase {
  TResultKind Kind;
  const char* Json;
  bool Matches;
};

TEST(ResultKind, EachKindAdmitsItsOwnValuesAndNullOnlyWhereAMethodMayGiveNone) {
  const TResultCase cases[] = {
      {R::None, "null", true},          {R::None, "7", true},
      {R::String, R"("6.14")", true},   {R::String, "6.14", false},      {R::String, "null", false},
      {R::Integer, "-42", true},        {R::Integer, "null", false},     {R::Integer, R"("42")", false},
      {R::Integer, "true", false},      {R::Double, "0.1", true},        {R::Double, "null", true},
      {R::Double, R"("0.1")", false},   {R::Boolean, "false", true},     {R::Boolean, "null", false},
      {R::Boolean, "1", false},         {R::JsonArray, "[]", true},      {R::JsonArray, "null", true},
      {R::JsonArray, "{}", false},      {R::JsonObject, "{}", true},     {R::JsonObject, "null", true},
      {R::JsonObject, "[]", false},     {R::DataSetList, R"({"t":{}})", true},
      {R::DataSetList, "null", true},   {R::DataSetList, "[]", false},
  };
  for (const TResultCase& c : cases) {
    EXPECT_EQ(ResultMatchesKind(TJsonValue::Parse(c.Json), c.Kind), c.Matches)
        << ResultKindName(c.Kind) << " " << c.Json;
  }
}

}  // namespace
}  // namespace korvane
