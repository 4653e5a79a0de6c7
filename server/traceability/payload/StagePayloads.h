#pragma once
// The six stage payloads of a package, one entry point per remote method of TKorvane.
// Each returns the stage's JSON array ([] when the package's stage flag is set or the key
// names no package) and throws on any error with the error's own message.

#include "platform/db/DbConnection.h"
#include "platform/json/JsonValue.h"
#include "server/traceability/payload/PayloadLayout.h"

#include <span>

namespace korvane {

TJsonValue BuildEscalaAbate(TDbConnection& connection, double idTbApuracao);    // "escalas"
TJsonValue BuildAnimaisAbate(TDbConnection& connection, double idTbApuracao);   // "animais"
TJsonValue BuildDesossas(TDbConnection& connection, double idTbApuracao);       // "desossas"
TJsonValue BuildProcessados(TDbConnection& connection, double idTbApuracao);    // "processados"
TJsonValue BuildCaixas(TDbConnection& connection, double idTbApuracao);         // "caixas"
TJsonValue BuildMovimentacoes(TDbConnection& connection, double idTbApuracao);  // "movimentacoes"

// The stage descriptions, in the order the client sends them.
extern const TStageDefinition EscalaAbateStage;
extern const TStageDefinition AnimaisAbateStage;
extern const TStageDefinition DesossasStage;
extern const TStageDefinition ProcessadosStage;
extern const TStageDefinition CaixasStage;
extern const TStageDefinition MovimentacoesStage;

std::span<const TStageDefinition* const> AllStages();
// The stage of a remote method name ("EscalaAbate"), or nullptr.
const TStageDefinition* FindStage(std::string_view method);

}  // namespace korvane
