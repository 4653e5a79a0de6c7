/*
 * Holds pointers to the stage definitions in one table and finds a stage by a linear,
 * case-sensitive match on its method name.
 */
#include "server/traceability/payload/StagePayloads.h"

#include <array>

namespace korvane {

std::span<const TStageDefinition* const> AllStages() {
  // Static because the returned span merely refers to this array and would dangle if the array
  // lived on the stack.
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
