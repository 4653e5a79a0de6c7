/*
 * Lists a company's sent packages, shows one package's totals and lets the user reprocess it.
 * Showing the form loads the list; picking a row stores its key and date and switches to the
 * details page, and that page change starts the load of the totals. Both loads take copies of what
 * they need, so they do not read the form's fields while running. Reprocessing starts from the
 * date in FDetalhesDate, and a successful run leads back to a reloaded list.
 */
#include "client/screens/Form.PacotesEnviados.h"

#include "client/screens/Controls.h"
#include "client/screens/ProcessamentoScreen.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"

#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace korvane {

namespace {

// The loader returns bare strings without captions, so captions and values can only be matched by
// position: keep this order in step with the values.
const std::vector<QString> DetailCaptions = {Q(CapColeta),      Q(CapDataDeEnvio),  Q(CapUltimoReprocessamento),
                                             Q(CapEscalaAbate), Q(CapAnimaisAbate), Q(CapDesossas),
                                             Q(CapProcessados), Q(CapCaixas),       Q(CapMovimentacoes)};

}  // namespace

TFormPacotesEnviados::TFormPacotesEnviados(TPackageScreenContext context) : TPackageScreen(std::move(context)) {
  setObjectName("FormPacotesEnviados");
  tbDetalhes = new TDetailsPage;
  TabControlClient->addWidget(tbDetalhes);

  auto* list = new QVBoxLayout(tbMain);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  tbaMain = new TToolBar(tbMain, "tbaMain", Q(CapPacotesEnviados));
  btnVoltar = tbaMain->AddButton(QStringLiteral("\u2039"), "actCLoseForm", TToolBar::TSide::Left);
  btnRefresh = tbaMain->AddButton(QStringLiteral("\u27F3"), "actRefresh", TToolBar::TSide::Right);
  list->addWidget(tbaMain);
  lviPacotesEnviados = new TPackageList(tbMain, "lviPacotesEnviados");
  list->addWidget(lviPacotesEnviados, 1);

  tbDetalhes->Build(DetailCaptions);
  lbHeaderDetalhes = tbDetalhes->Header;
  lbxDetalhes = tbDetalhes->Totals;
  // The stretch takes up the spare height, which keeps the reprocess row at the bottom of the
  // page.
  tbDetalhes->Body->addStretch(1);
  auto* bottom = ActionList(tbDetalhes, "libBottom");
  lixReprocessarColeta = ActionRow(bottom, Q(CapReprocessarColeta), "lixReprocessarColeta", QStyle::SP_BrowserReload);
  tbDetalhes->Body->addWidget(bottom);

  connect(btnVoltar, &QToolButton::clicked, this, [this] { CloseForm(); });
  connect(btnRefresh, &QToolButton::clicked, this, [this] { RefreshPacotesEnviados(); });
  // Going back only changes the page; the list keeps the rows it had.
  connect(tbDetalhes->Back, &QToolButton::clicked, this, [this] { ChangeTab(tbMain); });
  connect(lviPacotesEnviados, &TPackageList::ItemClicked, this, [this](double id) { OpenDetalhes(id); });
  connect(lixReprocessarColeta, &TListRow::clicked, this, [this] { actReprocessarColetaExecute(); });
}

void TFormPacotesEnviados::FormShow() {
  TPackageScreen::FormShow();
  RefreshPacotesEnviados();
}

void TFormPacotesEnviados::RefreshPacotesEnviados() {
  // Read into the worker's own table: the screen may go while it runs.
  RefreshPackageList(tbaMain, lviPacotesEnviados, "TXTENVIADO",
                     [module = FContext.Module, empresa = FContext.Config->EmpresaID()](TMemTable& scratch) -> TMemTable& {
                       module->LoadTable(scratch, module->CRMClient().PacotesEnviados(empresa));
                       return scratch;
                     });
}

// Finds the row by its key and does nothing when the list is empty, the key is zero or negative,
// or no row has it.
void TFormPacotesEnviados::OpenDetalhes(double id) {
  if (lviPacotesEnviados->ShownCount() == 0 || id <= 0) return;
  for (int row = 0; row < lviPacotesEnviados->ShownCount(); ++row)
    if (lviPacotesEnviados->IdAt(row) == id) {
      // Key and date must be set before the page changes, because the details page reads both when
      // it is shown.
      FCurrentId = id;
      FCurrentDate = lviPacotesEnviados->View->model()->index(row, 0).data().toString();
      ChangeTab(tbDetalhes);
      return;
    }
}

// Acts only on arrival at the details page, so a return to the list passes through without
// loading.
void TFormPacotesEnviados::TabControlClientChange() {
  if (TabControlClient->currentWidget() != tbDetalhes) return;
  lbHeaderDetalhes->setText(Q(CapPacoteDoDia) + FCurrentDate);
  lixReprocessarColeta->setEnabled(true);
  // Until this package's totals are in, reprocessing has no date to ask about (not the
  // date of the package shown before).
  FDetalhesDate.clear();
  RefreshPacoteDetalhes();
}

void TFormPacotesEnviados::RefreshPacoteDetalhes() {
  // The key is captured by value: picking another package later does not change which one this
  // load asks for.
  RefreshDetails(tbDetalhes, tbaMain, TLoadOverlay::None, [module = FContext.Module, id = FCurrentId] {
    TMemTable totals("tPacoteDetalhes");
    module->LoadTable(totals, module->CRMClient().EnviadoDetalhes(id));
    // No totals is no error: the rows stay empty.
    return totals.IsEmpty() ? std::vector<QString>{} : DetailValues(totals, {"DATAENVIO", "DATAREAPURACAO"});
  });
}

void TFormPacotesEnviados::actReprocessarColetaExecute() {
  const auto day = TDateTime::ParseDateText(FDetalhesDate.toStdString());
  // An empty or unreadable date ends here, before any question is put to the user.
  if (!day) return;
  ConfirmProcessing(Q(MsgDesejaReprocessar(FDetalhesDate.toStdString())),
                    TTipoProcessamento::tpReprocessar, *day, [this](const std::string& msg, std::int32_t status) {
                      // Only status 200 leaves the details and reloads the list; with 500, for
                      // example, the page stays as it is and shows the message itself.
                      if (status == 200) {
                        ChangeTab(tbMain);
                        RefreshPacotesEnviados();
                      }
                      // On the list when the package went back there, so that the message is seen.
                      ShowToast(status == 200 ? tbMain : TabControlClient->currentWidget(), LayoutClient,
                                Q(msg));
                    });
}

}  // namespace korvane
