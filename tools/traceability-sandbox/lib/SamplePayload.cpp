/*
 * Builds a JSON body from a stage layout by giving each field a fixed value of its kind.
 * BuildSampleBody chooses between one object and an array by the stage's posting, and SampleObject
 * and SampleValue call each other for nested content. The values have to meet the rules in
 * PayloadValidator, so a changed rule there may need a changed sample here.
 */
#include "tools/traceability-sandbox/lib/SamplePayload.h"

#include <span>
#include <string_view>

namespace korvane::sandbox {
namespace {

TJsonValue SampleObject(std::span<const TFieldLayout> layout, std::int64_t idPk, std::size_t listLength);

TJsonValue SampleScalar(TValueKind kind) {
  switch (kind) {
    case TValueKind::Text: return TJsonValue::String("ABC 123");
    case TValueKind::CleanText: return TJsonValue::String("MT-5107925-ABCD");
    case TValueKind::Integer: return TJsonValue::Integer(7);
    case TValueKind::Flag: return TJsonValue::Boolean(false);
    // Given as text because a floating-point value would lose the last zero, and a weight needs
    // exactly two decimals.
    case TValueKind::Weight: return TJsonValue::Number("245.50");
    case TValueKind::Decimal: return TJsonValue::Number("-47.929200000000002");
    case TValueKind::Date: return TJsonValue::String("2024-03-05");
    case TValueKind::UtcTimestamp: return TJsonValue::String("2024-03-06T02:30:00.000Z");
    case TValueKind::Cnpj14: return TJsonValue::String("00012345000195");
    case TValueKind::Object:
    // SampleValue builds objects and lists itself, so these kinds do not get here from it.
    case TValueKind::List: break;
  }
  return TJsonValue::Null();
}

TJsonValue SampleValue(const TFieldLayout& field, std::int64_t idPk, std::size_t listLength) {
  if (field.Kind == TValueKind::Object) return SampleObject(field.Nested, idPk, listLength);
  if (field.Kind != TValueKind::List) return SampleScalar(field.Kind);
  // An ExactCount of 0 gives an empty list; a negative one gives listLength elements.
  const std::size_t count = field.ExactCount >= 0 ? static_cast<std::size_t>(field.ExactCount) : listLength;
  const TFieldLayout element{"", field.ElementKind, TValueKind::Text, field.Nested};
  TJsonValue list = TJsonValue::Array();
  for (std::size_t i = 0; i < count; ++i) list.Add(SampleValue(element, idPk, listLength));
  return list;
}

TJsonValue SampleObject(std::span<const TFieldLayout> layout, std::int64_t idPk, std::size_t listLength) {
  TJsonValue object = TJsonValue::Object();
  for (const auto& field : layout) {
    // idPk is handed down through the recursion, so the key is found at whatever depth the layout
    // puts it.
    if (field.Key == "id_pk")
      object.Append(std::string(field.Key), TJsonValue::Integer(idPk));
    else
      object.Append(std::string(field.Key), SampleValue(field, idPk, listLength));
  }
  return object;
}

}  // namespace

TJsonValue BuildSampleObject(const TStageLayout& stage, std::int64_t idPk, std::size_t listLength) {
  return SampleObject(stage.Fields, idPk, listLength);
}

TJsonValue BuildSampleBody(const TStageLayout& stage, const TSampleShape& shape) {
  if (stage.Posting == TPosting::OneObject)
    return BuildSampleObject(stage, shape.FirstIdPk, shape.ListLength);
  TJsonValue array = TJsonValue::Array();
  // A FirstIdPk of 5 with three objects gives 5, 6 and 7.
  for (std::size_t i = 0; i < shape.Objects; ++i)
    array.Add(BuildSampleObject(stage, shape.FirstIdPk + static_cast<std::int64_t>(i), shape.ListLength));
  return array;
}

}  // namespace korvane::sandbox
