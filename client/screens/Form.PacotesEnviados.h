#pragma once
// The sent-packages screen: the company's packages already sent to the traceability
// service, one package's totals with its send date, and reprocessing a package. It is
// opened inside the main window's container page. Its pages:
//   0 tbMain  1 tbContainer  2 tbDetalhes

#include "client/screens/PackageScreen.h"

class QToolButton;

namespace korvane {

class TListRow;

class TFormPacotesEnviados : public TPackageScreen {
  Q_OBJECT
public:
  explicit TFormPacotesEnviados(TPackageScreenContext context);

  void FormShow() override;
  void RefreshPacotesEnviados();
  void RefreshPacoteDetalhes();
  // Makes the package of that key current and opens its details.
  void OpenDetalhes(double id);

protected:
  void TabControlClientChange() override;

private:
  void actReprocessarColetaExecute();

  TDetailsPage* tbDetalhes = nullptr;
  TToolBar* tbaMain = nullptr;
  QToolButton* btnVoltar = nullptr;
  QToolButton* btnRefresh = nullptr;
  TPackageList* lviPacotesEnviados = nullptr;
  QLabel* lbHeaderDetalhes = nullptr;
  TDetailList* lbxDetalhes = nullptr;
  TListRow* lixReprocessarColeta = nullptr;
};

}  // namespace korvane
