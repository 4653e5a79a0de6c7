#include "server/traceability/ServerMethods.Korvane.h"

namespace korvane {

void RegisterCatalogueMethods(TKorvaneClass&) {}

}  // namespace korvane
