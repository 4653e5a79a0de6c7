#include "server/traceability/ServerMethods.Korvane.h"

namespace korvane {

void RegisterDateProcessingMethods(TKorvaneClass&) {}

}  // namespace korvane
