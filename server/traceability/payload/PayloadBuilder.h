#pragma once
// Builds a stage payload from its description (PayloadLayout.h): one master query and one
// query per child list for the whole package, children matched to their master row by key.

#include "platform/db/DbConnection.h"
#include "platform/db/Query.h"
#include "platform/json/JsonWriter.h"
#include "server/traceability/payload/PayloadLayout.h"

#include <string>
#include <vector>

namespace korvane {

// The stage payload of a package as compact JSON text (as TJsonValue::ToString writes it):
// an array with one object per master row, written while the rows are read. Throws the
// database layer's errors, and EPayloadValueError for a value its kind cannot take, naming
// the stage, the row's id_pk and the field ("Processados: the row with id_pk 42, field
// 'TIPO_OP_PROCESSADO': '1.5' is not a valid integer value").
std::string PayloadText(TDbConnection& connection, const TStageDefinition& stage, double idTbApuracao);
// The same text in blocks, for a caller that puts it into a larger text of its own (the
// reply of a remote call) without holding it twice.
TTextBlocks PayloadBlocks(TDbConnection& connection, const TStageDefinition& stage, double idTbApuracao);

// The statements the builder runs for a stage in a dialect, master first, with the field
// lists it reads and the package key bound: for measuring the fetch on its own.
std::vector<TQuery> PayloadQueries(const TStageDefinition& stage, TSqlDialect dialect, double idTbApuracao);

}  // namespace korvane
