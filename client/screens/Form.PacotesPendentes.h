#pragma once
// The pending-packages screen: the company's packages not sent yet, one package's totals,
// processing a new date, reprocessing a package, its inconsistencies and send-error log,
// and sending it to the traceability service with the messages and the progress of the
// send. It is opened inside the main window's container page. Its pages:
//   0 tbMain  1 tbContainer  2 tbDetalhes  3 tbEnviar  4 tbProcessarData
//   5 tbInconsistencias  6 tbLogEnvio

#include "client/screens/PackageScreen.h"
#include "client/sending/SendPackagesClass.h"

#include <memory>

class QDateEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace korvane {

class TSwitch;
class TListRow;

class TFormPacotesPendentes : public TPackageScreen {
  Q_OBJECT
public:
  explicit TFormPacotesPendentes(TPackageScreenContext context);
  ~TFormPacotesPendentes() override;

  bool Sending() const;

  void FormShow() override;
  void RefreshPacotesPendentes();
  void RefreshPacoteDetalhes();
  // Makes the package of that key current and opens its details.
  void OpenDetalhes(double id);

  // The send page's lines and progress (main thread). A stage's result goes to the stage's
  // own line, the last added by AddMsg; a notice is a line of its own.
  void AddMsg(const QString& line, TMsgTypes type);
  void AddNotice(const QString& line, TMsgTypes type);
  void ChangeLastMsg(const QString& text, TMsgTypes type);
  void UpdateProgressUI(int actual, int total, const QString& text);
  void SendEnded();

signals:
  // A send ended and its page shows "Concluído" again.
  void SendFinished();

protected:
  void TabControlClientChange() override;

private:
  struct TSendParts;

  void BuildMainPage();
  void BuildDetailsPage();
  void BuildSendPage();
  void BuildDatePage();
  void BuildMessagePages();
  void RefreshInconsistencias();
  void RefreshLogErrosEnvio();
  // Loads the messages of the current package into the page's list (read: the remote
  // method that lists them).
  void RefreshMessages(QWidget* page, QWidget* toolbar, TMessageGroups* list,
                       TDataSetList (TKorvaneClient::*read)(double));
  void actDoProcessarDataExecute();
  void actReprocessarColetaExecute();
  void actEnviarPacoteExecute();
  void DoEnviarPacote();
  void actEnviarConcluidoExecute();
  void SwitchWriteJsonSwitch();
  QString CurrentDateText() const;

  // The pages and controls; the window and the tests find them by their object names.
  TDetailsPage* tbDetalhes = nullptr;
  QWidget* tbEnviar = nullptr;
  QWidget* tbProcessarData = nullptr;
  QWidget* tbInconsistencias = nullptr;
  QWidget* tbLogEnvio = nullptr;

  TToolBar* tbaMain = nullptr;
  QToolButton* btnVoltar = nullptr;
  QToolButton* btnProcessarData = nullptr;
  QToolButton* btnRefresh = nullptr;
  TPackageList* lviPacotesPendentes = nullptr;

  TToolBar* tbaDetalhes = nullptr;
  QLabel* lbHeaderDetalhes = nullptr;
  TDetailList* lbxDetalhes = nullptr;
  QWidget* recOpWindows = nullptr;
  TSwitch* SwitchWriteJson = nullptr;
  QWidget* layNotSend = nullptr;
  TSwitch* SwitchNotSend = nullptr;
  QWidget* lbxMenuBottom = nullptr;
  TListRow* lixReprocessarColeta = nullptr;
  TListRow* lixInconsistencias = nullptr;
  TListRow* lixEnviarPacote = nullptr;
  TListRow* lixLogEnvio = nullptr;

  QLabel* lbHeaderEnviar = nullptr;
  // Over the send's lines during a dry run: nothing reaches the service.
  QLabel* lblSimulacao = nullptr;
  QListWidget* lviEnviarPacote = nullptr;
  QWidget* libMenuBottomEnvio = nullptr;
  TListRow* lixEnviarConcluido = nullptr;
  QWidget* recShowInfo = nullptr;
  QLabel* lblShowInfo = nullptr;
  QWidget* layShowInfoProgress = nullptr;
  QLabel* lblShowInfoProgress = nullptr;
  QWidget* recShowInfoProgresBarBack = nullptr;
  QWidget* recShowInfoProgresBarFront = nullptr;

  QDateEdit* dteProcessarData = nullptr;
  TListRow* lixDoProcessarData = nullptr;

  TToolBar* tbaInconsistencias = nullptr;
  QLabel* lblInconistenciasBar = nullptr;
  TMessageGroups* lviInconsistencias = nullptr;
  TToolBar* tbaLogEnvio = nullptr;
  QLabel* lblLogEnvioBar = nullptr;
  TMessageGroups* lviLogEnvio = nullptr;

  std::shared_ptr<TSendParts> FSend;
  bool FEnviarPacote = false;
  TPackageToSend FPackageToSend;  // the package the details show, which a send takes
  QListWidgetItem* FStageLine = nullptr;  // the stage line a result goes to (owned by lviEnviarPacote)
};

}  // namespace korvane
