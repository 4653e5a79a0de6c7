#pragma once
// The date-processing task: asks the application server to build ("processar") or rebuild
// ("reprocessar") the package of a date for the logged-in company, on a worker thread, and
// hands the server's message and status to the calling screen. The screen covers itself
// with its loading overlay meanwhile and reports a failure; this core draws nothing.

#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"
#include "platform/time/DateTime.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace korvane {

enum class TTipoProcessamento { tpProcessar, tpReprocessar };

// Receives the server's "mensagem" and "status" on the screen's main thread.
using TCallbackProcessamento = std::function<void(const std::string& Msg, std::int32_t Status)>;

// What the calling screen does for a task.
class TProcessamentoForm {
public:
  virtual ~TProcessamentoForm() = default;
  // Runs the call on the screen's main thread and waits for it (inline without one).
  virtual void Synchronize(const std::function<void()>& call) { call(); }
  virtual void ShowLoadingOverlay() = 0;
  virtual void HideLoadingOverlay() = 0;
  // The task ended with that error (its message as raised; the screen cleans it).
  virtual void ShowError(const std::string& message) = 0;
};

class TProcessamentoContext {
public:
  TProcessamentoContext(TProcessamentoForm& AForm, TClientModuleKorvane& module, double empresaID,
                        const TDateTime& AData, TTipoProcessamento ATipo, TCallbackProcessamento ACallback);
  // Waits for the task.
  ~TProcessamentoContext();
  TProcessamentoContext(const TProcessamentoContext&) = delete;
  TProcessamentoContext& operator=(const TProcessamentoContext&) = delete;

  void Start();
  void WaitFor();

private:
  void Execute();
  void ThreadFinished(const std::exception_ptr& error);

  TProcessamentoForm& FForm;
  TClientModuleKorvane& FModule;
  double FEmpresaID;
  TDateTime FData;
  TTipoProcessamento FTipo;
  TCallbackProcessamento FCallback;
  std::thread FThread;
};

// Creates the task for the configuration's company and starts it. The caller keeps the
// task until it has ended (its destructor waits).
std::unique_ptr<TProcessamentoContext> IniciarProcessamento(TProcessamentoForm& AForm, TTipoProcessamento ATipo,
                                                            const TDateTime& AData, TCallbackProcessamento ACallback,
                                                            TClientModuleKorvane& module = ClientModuleKorvane(),
                                                            const TParamGlobal& config = ParamGlobal());

}  // namespace korvane
