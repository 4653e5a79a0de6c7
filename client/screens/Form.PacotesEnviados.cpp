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

const std::vector<QString> DetailCaptions = {"Coleta",   "Data de Envio", "Último reprocessamento",
                                             "Escala Abate", "Animais Abate", "Desossas",
                                             "Processados",  "Caixas",        "Movimentações"};


}  // namespace

TFormPacotesEnviados::TFormPacotesEnviados(TPackageScreenContext context) : TPackageScreen(std::move(context)) {
  setObjectName("FormPacotesEnviados");
  tbDetalhes = new QWidget;
  tbDetalhes->setObjectName("tbDetalhes");
  tbDetalhes->setAttribute(Qt::WA_StyledBackground);
  tbDetalhes->setStyleSheet("QWidget#tbDetalhes { background: white; }");
  TabControlClient->addWidget(tbDetalhes);

  auto* list = new QVBoxLayout(tbMain);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  tbaMain = new TToolBar(tbMain, "tbaMain", "Pacotes Enviados");
  btnVoltar = tbaMain->AddButton(QStringLiteral("\u2039"), "actCLoseForm", TToolBar::TSide::Left);
  btnRefresh = tbaMain->AddButton(QStringLiteral("\u27F3"), "actRefresh", TToolBar::TSide::Right);
  list->addWidget(tbaMain);
  lviPacotesEnviados = new TPackageList(tbMain, "lviPacotesEnviados");
  list->addWidget(lviPacotesEnviados, 1);

  auto* details = new QVBoxLayout(tbDetalhes);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(0);
  auto* bar = new TToolBar(tbDetalhes, "tbaDetalhes", "");
  lbHeaderDetalhes = bar->Title;
  lbHeaderDetalhes->setObjectName("lbHeaderDetalhes");
  auto* back = bar->AddButton(QStringLiteral("\u2039"), "actDetalhesVoltar", TToolBar::TSide::Left);
  details->addWidget(bar);
  lbxDetalhes = new TDetailList(tbDetalhes, DetailCaptions);
  details->addWidget(lbxDetalhes);
  details->addStretch(1);
  auto* bottom = new QWidget(tbDetalhes);
  bottom->setObjectName("libBottom");
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  lixReprocessarColeta = new TListRow(style()->standardIcon(QStyle::SP_BrowserReload), "Reprocessar Coleta", bottom);
  lixReprocessarColeta->setObjectName("lixReprocessarColeta");
  lixReprocessarColeta->setFixedHeight(44);
  bottomLayout->addWidget(lixReprocessarColeta);
  details->addWidget(bottom);

  connect(btnVoltar, &QToolButton::clicked, this, [this] { CloseForm(); });
  connect(btnRefresh, &QToolButton::clicked, this, [this] { RefreshPacotesEnviados(); });
  connect(back, &QToolButton::clicked, this, [this] { ChangeTab(tbMain); });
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

void TFormPacotesEnviados::OpenDetalhes(double id) {
  if (lviPacotesEnviados->ShownCount() == 0 || id <= 0) return;
  for (int row = 0; row < lviPacotesEnviados->ShownCount(); ++row)
    if (lviPacotesEnviados->IdAt(row) == id) {
      FCurrentId = id;
      FCurrentDate = lviPacotesEnviados->View->model()->index(row, 0).data().toString();
      ChangeTab(tbDetalhes);
      return;
    }
}

void TFormPacotesEnviados::TabControlClientChange() {
  if (TabControlClient->currentWidget() != tbDetalhes) return;
  lbHeaderDetalhes->setText("Pacote " + FCurrentDate);
  lixReprocessarColeta->setEnabled(true);
  // Until this package's totals are in, reprocessing has no date to ask about (not the
  // date of the package shown before).
  FDetalhesDate.clear();
  RefreshPacoteDetalhes();
}

void TFormPacotesEnviados::RefreshPacoteDetalhes() {
  struct TLoaded {
    std::vector<QString> Values;
    QString Date;
  };
  auto loaded = std::make_shared<TLoaded>();
  const double id = FCurrentId;
  lbxDetalhes->SetValues({});  // no totals of the package shown before, should the load fail
  RunLoad(
      tbDetalhes, tbaMain, lbxDetalhes, false,
      [module = FContext.Module, loaded, id] {
        TMemTable totals("tPacoteDetalhes");
        module->LoadTable(totals, module->CRMClient().EnviadoDetalhes(id));
        if (totals.IsEmpty()) return;  // no totals is no error: the rows stay empty
        loaded->Values = DetailValues(totals, {"DATAENVIO", "DATAREAPURACAO"});
        loaded->Date = loaded->Values.front();  // the package's date
      },
      [this, loaded] {
        lbxDetalhes->SetValues(loaded->Values);
        FDetalhesDate = loaded->Date;
      });
}

void TFormPacotesEnviados::actReprocessarColetaExecute() {
  const auto day = TDateTime::ParseDateText(FDetalhesDate.toStdString());
  if (!day) return;
  ConfirmProcessing(Q(MsgDesejaReprocessar(FDetalhesDate.toStdString())),
                    TTipoProcessamento::tpReprocessar, *day, [this](const std::string& msg, std::int32_t status) {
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
