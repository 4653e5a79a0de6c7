/*
 * Runs one server request that builds or rebuilds a date's package on a worker thread and passes
 * what the screen must do through the form's Synchronize. IniciarProcessamento makes the context
 * and starts it; the thread runs Execute, which covers the screen, makes the call and hands over
 * message and status, and then ThreadFinished, which uncovers the screen after success and failure
 * alike. The thread works on the context's own fields, so the context has to stay alive until the
 * thread is joined.
 */
#include "client/sending/uKorvaneProcessor.h"

#include "client/sending/ThreadError.h"

#include <limits>

namespace korvane {

namespace {

// The range is checked before the narrowing: a status of 4294967296 would otherwise arrive at the
// callback as 0.
std::int32_t StatusOf(const TJsonValue& answer) {
  const std::int64_t status = answer.Get("status").AsInt64();
  if (status < std::numeric_limits<std::int32_t>::min() || status > std::numeric_limits<std::int32_t>::max())
    throw EJsonError(MsgStatusProcessamentoForaDaFaixa(answer.Get("status").NumberText()));
  return static_cast<std::int32_t>(status);
}

}  // namespace

TProcessamentoContext::TProcessamentoContext(TProcessamentoForm& AForm, TClientModuleKorvane& module,
                                             double empresaID, const TDateTime& AData, TTipoProcessamento ATipo,
                                             TCallbackProcessamento ACallback)
    : FForm(AForm), FModule(module), FEmpresaID(empresaID), FData(AData), FTipo(ATipo), FCallback(std::move(ACallback)) {}

// Joining here is required: destroying a std::thread that is still joinable ends the program.
TProcessamentoContext::~TProcessamentoContext() { WaitFor(); }

// A second Start needs a WaitFor first, since assigning to a joinable std::thread also ends the
// program.
void TProcessamentoContext::Start() {
  FThread = std::thread([this] {
    std::exception_ptr error;
    try {
      Execute();
    } catch (...) {
      // An exception must not leave a thread's function, so it is carried to ThreadFinished as a
      // pointer.
      error = std::current_exception();
    }
    ThreadFinished(error);
  });
}

void TProcessamentoContext::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TProcessamentoContext::Execute() {
  FForm.Synchronize([this] { FForm.ShowLoadingOverlay(); });
  TKorvaneClient& server = FModule.CRMClient();
  const TJsonValue answer = FTipo == TTipoProcessamento::tpProcessar ? server.ProcessarData(FEmpresaID, FData)
                                                                      : server.ReprocessarData(FEmpresaID, FData);
  if (!answer.IsObject()) throw EJsonError(std::string(MsgProcessamentoNaoJson));
  const std::int32_t status = StatusOf(answer);
  const std::string message = answer.Get("mensagem").AsString();
  FForm.Synchronize([&] { FCallback(message, status); });
}

void TProcessamentoContext::ThreadFinished(const std::exception_ptr& error) {
  const std::string message = error ? ThreadErrorMessage(error) : std::string();
  FForm.Synchronize([&] {
    FForm.HideLoadingOverlay();
    if (error) FForm.ShowError(message);
  });
}

std::unique_ptr<TProcessamentoContext> IniciarProcessamento(TProcessamentoForm& AForm, TTipoProcessamento ATipo,
                                                            const TDateTime& AData, TCallbackProcessamento ACallback,
                                                            TClientModuleKorvane& module, const TParamGlobal& config) {
  auto task = std::make_unique<TProcessamentoContext>(AForm, module, config.EmpresaID(), AData, ATipo,
                                                      std::move(ACallback));
  task->Start();
  return task;
}

}  // namespace korvane
