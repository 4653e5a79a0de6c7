#include "server/traceability/payload/StagePayloads.h"

#include "server/traceability/payload/PayloadBuilder.h"

#include <array>

namespace korvane {

TJsonValue BuildEscalaAbate(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, EscalaAbateStage, idTbApuracao);
}
TJsonValue BuildAnimaisAbate(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, AnimaisAbateStage, idTbApuracao);
}
TJsonValue BuildDesossas(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, DesossasStage, idTbApuracao);
}
TJsonValue BuildProcessados(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, ProcessadosStage, idTbApuracao);
}
TJsonValue BuildCaixas(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, CaixasStage, idTbApuracao);
}
TJsonValue BuildMovimentacoes(TDbConnection& connection, double idTbApuracao) {
  return BuildPayload(connection, MovimentacoesStage, idTbApuracao);
}

std::span<const TStageDefinition* const> AllStages() {
  static const std::array<const TStageDefinition*, 6> stages{&EscalaAbateStage, &AnimaisAbateStage, &DesossasStage,
                                                             &ProcessadosStage,  &CaixasStage,       &MovimentacoesStage};
  return stages;
}

const TStageDefinition* FindStage(std::string_view method) {
  for (const TStageDefinition* stage : AllStages()) {
    if (stage->Method == method) return stage;
  }
  return nullptr;
}

}  // namespace korvane
