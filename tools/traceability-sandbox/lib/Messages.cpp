#include "tools/traceability-sandbox/lib/Messages.h"

#include <fmt/format.h>

namespace korvane::sandbox {

std::string MsgInvalidJson(std::string_view why) { return fmt::format("corpo: não é JSON válido ({})", why); }
std::string MsgUnknownResource(std::string_view method, std::string_view path) {
  return fmt::format("recurso desconhecido: {} {}", method, path);
}
std::string MsgBodyTooLarge(std::size_t limit) { return fmt::format("corpo maior que o limite de {} bytes", limit); }
std::string MsgHttpError(int status) { return fmt::format("requisição recusada ({})", status); }
std::string MsgInternalError(std::string_view what) {
  return fmt::format("erro interno do ambiente de testes: {}", what);
}
std::string MsgKeyForAnotherBody(std::string_view key) {
  return fmt::format("Idempotency-Key \"{}\": já usada para outro corpo", key);
}
std::string MsgKeyForAnotherResource(std::string_view key, std::string_view resource) {
  return fmt::format("Idempotency-Key \"{}\": já usada em {}", key, resource);
}
std::string MsgKeyInFlight(std::string_view key) {
  return fmt::format("Idempotency-Key \"{}\": uma requisição com esta chave ainda está em processamento; tente de novo",
                     key);
}

std::string MsgFaultAt(std::string_view path, std::string_view fault) { return fmt::format("{}: {}", path, fault); }
std::string MsgMoreFaults(std::size_t count) { return fmt::format("… e mais {} falhas", count); }
std::string MsgListOfCount(int count) {
  if (count == 0) return "deve ser lista vazia";
  return fmt::format("deve ser lista com exatamente {} elemento{}", count, count == 1 ? "" : "s");
}
std::string MsgOutOfOrder(std::string_view before) {
  return fmt::format("fora de ordem: deve vir antes de \"{}\"", before);
}

std::string MsgBodyOmitted(std::size_t bytes) { return fmt::format("(corpo não JSON omitido: {} bytes)", bytes); }

}  // namespace korvane::sandbox
