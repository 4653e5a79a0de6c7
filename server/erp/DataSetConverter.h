#pragma once
// The ERP common services' JSON forms of rows: a dataset as a JSON array of objects (one
// per row, members named after the fields in lower case), and a JSON object read into a
// new record of a field list.

#include "platform/data/DataSet.h"
#include "platform/json/JsonValue.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// A JSON value that does not fit the field it is meant for. The text is the system's
// message: Valor [<value>] inválido para o campo [<field in lower case>].
class EFieldValueError : public std::runtime_error {
public:
  EFieldValueError(const TJsonValue& value, std::string_view field);
};

// One object per row, in row order; null (no array) when the dataset has no rows. Values
// by field type: text as strings (NULL as ""); decimals as numbers through a double;
// integers and floats as numbers (NULL as 0); date-times as "yyyy-mm-dd hh:nn:ss"; blobs
// as base64; NULL decimals, date-times and blobs as null.
TJsonValue DataSetToJsonArray(const TDataSet& dataSet);

// A new record of `fields` filled from `object`: for each field the member named by the
// field in lower case; an absent member or JSON null leaves NULL. Text fields take a
// string, number or boolean as text, at most the field's size in characters; decimal
// fields (whole numbers of at most `Size` digits) and integers take a JSON number;
// date-times take "yyyy-mm-dd hh:nn:ss", read by position. Throws EFieldValueError for a
// value that does not fit, at the first such field.
TRow JsonToRecord(const TJsonValue& object, const std::vector<TFieldDef>& fields);

// The field name in lower case (ASCII), as the JSON forms name it.
std::string LowerFieldName(std::string_view name);

}  // namespace korvane
