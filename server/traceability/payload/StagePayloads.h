#pragma once
// The six stage payloads of a package, one per remote method of TKorvane. PayloadText
// (PayloadBuilder.h) gives a stage's JSON array text ([] when the package's stage flag is set or
// the key names no package) and throws on any error with the error's own message.

#include "server/traceability/payload/PayloadLayout.h"

#include <span>
#include <string_view>

namespace korvane {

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
