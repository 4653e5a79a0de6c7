#include "client/screens/ProcessamentoScreen.h"

#include "client/screens/ErrorText.h"
#include "client/screens/QtText.h"

namespace korvane {

namespace {

// What the task asks of the screen, always on the main thread through the screen's gate.
class TProcessamentoScreen : public TProcessamentoForm {
public:
  TProcessamentoScreen(TMDAppForm& form, QWidget* page) : FForm(&form), FPage(page), FGate(form.Gate()) {}

  void Synchronize(const std::function<void()>& call) override { FGate->Run(call); }
  void ShowLoadingOverlay() override {
    if (FForm)
      FForm->ShowLoadingOverlay(FPage, FForm->LayoutClient, ProcessamentoArcColour, ProcessamentoBackColour, QString(), true);
  }
  void HideLoadingOverlay() override {
    if (FForm) FForm->HideLoadingOverlay();
  }
  void ShowError(const std::string& message) override {
    if (FForm)
      FForm->ShowMessage(Q(CleanErrorText(message, FForm->FVersion)),
                         TMDAppForm::TMessageKind::Error);
  }

private:
  QPointer<TMDAppForm> FForm;
  QPointer<QWidget> FPage;
  std::shared_ptr<TMainThreadGate> FGate;
};

// The task with the screen it talks to; it goes as a whole once the task has ended.
struct TRunningProcessamento {
  TRunningProcessamento(TMDAppForm& form, QWidget* page) : Screen(form, page) {}
  TProcessamentoScreen Screen;
  std::unique_ptr<TProcessamentoContext> Task;
};

}  // namespace

void IniciarProcessamento(TMDAppForm& form, QWidget* page, TTipoProcessamento ATipo, const TDateTime& AData,
                          TCallbackProcessamento ACallback, TClientModuleKorvane& module, const TParamGlobal& config) {
  auto running = std::make_unique<TRunningProcessamento>(form, page);
  running->Task = IniciarProcessamento(running->Screen, ATipo, AData, std::move(ACallback), module, config);
  // Its destructor waits for the task, which may be waiting for the main thread.
  DisposeOffMainThread(std::move(running));
}

}  // namespace korvane
