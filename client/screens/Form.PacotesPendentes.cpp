/*
 * Shows a company's unsent packages and drives the work on one of them: its totals, the processing
 * of a date, its messages and its sending. OpenDetalhes stores the chosen package in the screen's
 * fields, and the page change that follows starts the load through TabControlClientChange. Loads
 * and the sender share the tables in TSendParts, held by shared_ptr so that running work keeps
 * them alive. The sender reports to TSendPage, which queues each report to the main thread, where
 * AddMsg, UpdateProgressUI, SendEnded and their siblings draw it. The destructor closes that queue
 * before it lets the sender go.
 */
#include "client/screens/Form.PacotesPendentes.h"

#include "client/screens/Controls.h"
#include "client/screens/ProcessamentoScreen.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace korvane {

namespace {

const std::vector<QString> DetailCaptions = {
    Q(CapColeta),   Q(CapUltimoReprocessamento), Q(CapEscalaAbate), Q(CapAnimaisAbate),
    Q(CapDesossas), Q(CapProcessados),           Q(CapCaixas),      Q(CapMovimentacoes)};

// QRgb holds alpha, red, green and blue from the high byte down, so the leading FF makes both
// colours opaque.
constexpr QRgb LineBlack = 0xFF000000;
constexpr QRgb LineRed = 0xFFFF0000;

// Only mtSuccess is drawn in black; every other message type falls to red, including one added to
// the enum later.
QColor MsgColor(TMsgTypes type) { return QColor::fromRgba(type == TMsgTypes::mtSuccess ? LineBlack : LineRed); }

// The page is made without a parent because TabControlClient->addWidget takes it over. The style
// names the page by its object name, so the white background stays on the page and does not spread
// to the controls inside it.
QWidget* NewPage(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  page->setAttribute(Qt::WA_StyledBackground);
  page->setStyleSheet(QString("QWidget#%1 { background: white; }").arg(name));
  return page;
}

}  // namespace

// The sender with its tables and the send page it writes to: they go as a whole, off the
// main thread, when the screen goes (the sender waits for a send still running).
class TFormPacotesPendentes::TSendParts {
public:
  // The send page: every call of the sender's worker is queued to the main thread.
  class TSendPage : public TSendDisplay {
  public:
    // The gate is kept as a shared_ptr of its own, so this page can still post to it after the
    // screen has gone; FScreen is a plain pointer and may be used only inside a posted call.
    TSendPage(TFormPacotesPendentes& screen) : FScreen(&screen), FGate(screen.Gate()) {}
    void AddMsg(const std::string& text, TMsgTypes type) override {
      // The line is built here, on the caller's thread, and captured by value: the caller's string
      // may be gone by the time the queued call runs.
      const QString line = Q(TimedLine(text));
      FGate->Post([screen = FScreen, line, type] { screen->AddMsg(line, type); });
    }
    void AddNotice(const std::string& text, TMsgTypes type) override {
      const QString line = Q(TimedLine(text));
      // A notice differs from a message only on the screen's side: it does not become the line
      // that ChangeLastMsg later extends.
      FGate->Post([screen = FScreen, line, type] { screen->AddNotice(line, type); });
    }
    void ChangeLastMsg(const std::string& text, TMsgTypes type) override {
      // The text goes without TimedLine, since it is appended to a stage line that already went
      // through it in AddMsg.
      const QString appended = Q(text);
      FGate->Post([screen = FScreen, appended, type] { screen->ChangeLastMsg(appended, type); });
    }
    void UpdateProgressUI(int actual, int total, const std::string& text) override {
      const QString caption = Q(text);
      FGate->Post([screen = FScreen, actual, total, caption] { screen->UpdateProgressUI(actual, total, caption); });
    }
    // The argument is not read: however the send ended, the page is brought back to its finished
    // state in the same way.
    void SendEnded(const std::string*) override {
      FGate->Post([screen = FScreen] { screen->SendEnded(); });
    }

  private:
    TFormPacotesPendentes* FScreen;  // reached only through the gate, which closes with it
    std::shared_ptr<TMainThreadGate> FGate;
  };

  // context.Module and context.Config are dereferenced here, so both must be set before the screen
  // is created. Sender receives the address of Data and a reference to Display, which is why it is
  // initialised after them.
  TSendParts(TFormPacotesPendentes& screen, const TPackageScreenContext& context, TTraceabilitySettings api)
      : Module(*context.Module),
        Data(*context.Module),
        Display(screen),
        Sender(&Data, Display, *context.Config, std::move(api), *context.Module) {
    // An empty JsonRoot leaves the sender with the folder it chose for itself.
    if (!context.JsonRoot.empty()) Sender.SetJsonRoot(context.JsonRoot);
  }

  TClientModuleKorvane& Module;
  // Member order matters: members are destroyed in reverse, so Sender goes first, while the tables
  // and the send page that it refers to still exist.
  TPacotesPendentesData Data;
  TSendPage Display;
  TSendPackages Sender;
};

// ---------------------------------------------------------------------------------------
// Creation

TFormPacotesPendentes::TFormPacotesPendentes(TPackageScreenContext context) : TPackageScreen(std::move(context)) {
  setObjectName("FormPacotesPendentes");
  // If the settings cannot be read, the user gets a message and the sender is built with default
  // settings, so the screen still opens and its lists stay usable.
  TTraceabilitySettings api;
  try {
    if (FContext.ApiSettings) api = FContext.ApiSettings();
  } catch (const std::exception& e) {
    ShowMessage(Q(MsgAjustesDoServicoIlegiveis(e.what())), TMessageKind::Error);
  }
  // Must exist before the pages are built and the switches are read below, because the handlers
  // and the closing lines of this constructor go through FSend.
  FSend = std::make_shared<TSendParts>(*this, FContext, std::move(api));

  tbDetalhes = new TDetailsPage;
  tbEnviar = NewPage("tbEnviar");
  tbProcessarData = NewPage("tbProcessarData");
  tbInconsistencias = NewPage("tbInconsistencias");
  tbLogEnvio = NewPage("tbLogEnvio");
  // The base form has already added tbMain and tbContainer as 0 and 1, so this order gives the
  // pages the indexes 2 to 6. FormOpenInstance can open a form by index, so moving an entry
  // changes which page it shows.
  for (QWidget* page :
       std::initializer_list<QWidget*>{tbDetalhes, tbEnviar, tbProcessarData, tbInconsistencias, tbLogEnvio})
    TabControlClient->addWidget(page);
  BuildMainPage();
  BuildDetailsPage();
  BuildSendPage();
  BuildDatePage();
  BuildMessagePages();

  recShowInfo->hide();
  lblShowInfo->clear();
  recOpWindows->show();
  layNotSend->setEnabled(false);
  // The toggled signals report changes only, so the starting positions of the two switches are
  // handed to the sender explicitly.
  FSend->Sender.SetWriteJsonToFile(SwitchWriteJson->isChecked());
  FSend->Sender.SetDoNotSend(SwitchNotSend->isChecked());
}

TFormPacotesPendentes::~TFormPacotesPendentes() {
  // Must come first: reports still queued by the sender hold a plain pointer to this screen and
  // may not run once its destruction has begun.
  Gate()->Close();
  // The sender waits for a send still running; that wait is not the main thread's.
  detail::StartDetached([parts = std::move(FSend)]() mutable { parts.reset(); });
}

// The buttons and the list only call other methods: a click on a package passes its key to
// OpenDetalhes, and the plus button moves to the date page without loading anything.
void TFormPacotesPendentes::BuildMainPage() {
  auto* page = new QVBoxLayout(tbMain);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  tbaMain = new TToolBar(tbMain, "tbaMain", Q(CapPacotesPendentes));
  btnVoltar = tbaMain->AddButton(QStringLiteral("\u2039"), "actCLoseForm", TToolBar::TSide::Left);
  btnProcessarData = tbaMain->AddButton("+", "actProcessarData", TToolBar::TSide::Right);
  btnRefresh = tbaMain->AddButton(QStringLiteral("\u27F3"), "actRefresh", TToolBar::TSide::Right);
  page->addWidget(tbaMain);
  lviPacotesPendentes = new TPackageList(tbMain, "lviPacotesPendentes");
  page->addWidget(lviPacotesPendentes, 1);

  connect(btnVoltar, &QToolButton::clicked, this, [this] { CloseForm(); });
  connect(btnProcessarData, &QToolButton::clicked, this, [this] { ChangeTab(tbProcessarData); });
  connect(btnRefresh, &QToolButton::clicked, this, [this] { RefreshPacotesPendentes(); });
  // The list hands over the package's key rather than a row number, so OpenDetalhes must find the
  // row again in the sender's table.
  connect(lviPacotesPendentes, &TPackageList::ItemClicked, this, [this](double id) { OpenDetalhes(id); });
}

// The details page builds its own bar, header and totals in Build; this method keeps pointers to
// them and adds the two send options and the action rows beneath. Build must therefore run before
// Body, Bar, Header and Totals are read.
void TFormPacotesPendentes::BuildDetailsPage() {
  tbDetalhes->Build(DetailCaptions);
  QVBoxLayout* page = tbDetalhes->Body;
  tbaDetalhes = tbDetalhes->Bar;
  lbHeaderDetalhes = tbDetalhes->Header;
  lbxDetalhes = tbDetalhes->Totals;

  recOpWindows = new QWidget(tbDetalhes);
  recOpWindows->setObjectName("recOpWindows");
  auto* options = new QVBoxLayout(recOpWindows);
  options->setContentsMargins(12, 8, 12, 8);
  // Makes one row with a stretching caption and a switch, adds it to the given layout and returns
  // the switch, so that the caller can keep it in a field.
  auto switchRow = [](QWidget* parent, QVBoxLayout* into, const QString& text, const char* name) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("color: #424242; font-size: 13px;");
    row->addWidget(label, 1);
    auto* sw = new TSwitch(parent);
    sw->setObjectName(name);
    row->addWidget(sw);
    into->addLayout(row);
    return sw;
  };
  SwitchWriteJson = switchRow(recOpWindows, options, Q(CapGravarJson), "SwitchWriteJson");
  // The second switch sits in a widget of its own so that its caption and switch are enabled or
  // disabled together by one call in SwitchWriteJsonSwitch.
  layNotSend = new QWidget(recOpWindows);
  layNotSend->setObjectName("layNotSend");
  auto* notSend = new QVBoxLayout(layNotSend);
  notSend->setContentsMargins(0, 0, 0, 0);
  SwitchNotSend = switchRow(layNotSend, notSend, Q(CapNaoEnviar), "SwitchNotSend");
  options->addWidget(layNotSend);
  page->addWidget(recOpWindows);
  page->addStretch(1);

  lbxMenuBottom = ActionList(tbDetalhes, "lbxMenuBottom");
  lixReprocessarColeta =
      ActionRow(lbxMenuBottom, Q(CapReprocessarColeta), "lixReprocessarColeta", QStyle::SP_BrowserReload);
  lixInconsistencias =
      ActionRow(lbxMenuBottom, Q(CapVerInconsistencias), "lixInconsistencias", QStyle::SP_MessageBoxWarning);
  lixEnviarPacote = ActionRow(lbxMenuBottom, Q(CapEnviarPacote), "lixEnviarPacote", QStyle::SP_ArrowUp);
  lixLogEnvio = ActionRow(lbxMenuBottom, Q(CapLogDeErrosNoEnvio), "lixLogEnvio", QStyle::SP_FileDialogDetailedView);
  page->addWidget(lbxMenuBottom);

  // Going back does not reload the package list; that happens on refresh, after a successful
  // processing and after a finished send.
  connect(tbDetalhes->Back, &QToolButton::clicked, this, [this] { ChangeTab(tbMain); });
  connect(SwitchWriteJson, &TSwitch::toggled, this, [this] { SwitchWriteJsonSwitch(); });
  connect(SwitchNotSend, &TSwitch::toggled, this,
          [this] { FSend->Sender.SetDoNotSend(SwitchNotSend->isChecked()); });
  connect(lixReprocessarColeta, &TListRow::clicked, this, [this] { actReprocessarColetaExecute(); });
  connect(lixInconsistencias, &TListRow::clicked, this, [this] {
    // The page change starts the load of the messages through TabControlClientChange; the title is
    // set here because that method fills only the list.
    ChangeTab(tbInconsistencias);
    lblInconistenciasBar->setText(Q(CapInconsistenciasDoDia) + FCurrentDate);
  });
  connect(lixEnviarPacote, &TListRow::clicked, this, [this] { actEnviarPacoteExecute(); });
  connect(lixLogEnvio, &TListRow::clicked, this, [this] {
    ChangeTab(tbLogEnvio);
    lblLogEnvioBar->setText(Q(CapLogDeErrosDoDia) + FCurrentDate);
  });
}

// Stacks the dry-run banner, the list of lines, the progress panel and the closing action. The
// panel and the closing action take turns: DoEnviarPacote shows the first and hides the second,
// and SendEnded does the reverse.
void TFormPacotesPendentes::BuildSendPage() {
  auto* page = new QVBoxLayout(tbEnviar);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* bar = new TToolBar(tbEnviar, "tbaEnviar", Q(CapEnvioDePacote));
  lbHeaderEnviar = bar->Title;
  lbHeaderEnviar->setObjectName("lbHeaderEnviar");
  page->addWidget(bar);
  lblSimulacao = new QLabel(Q(MsgSimulacao), tbEnviar);
  lblSimulacao->setObjectName("lblSimulacao");
  lblSimulacao->setWordWrap(true);
  lblSimulacao->setStyleSheet("QLabel { background: #FFF3CD; color: #664D03; font-size: 12px; font-weight: bold; "
                              "padding: 6px 8px; border-bottom: 1px solid #FFE69C; }");
  // Hidden until DoEnviarPacote decides, at the start of each send, whether that one is a dry run.
  lblSimulacao->hide();
  page->addWidget(lblSimulacao);
  lviEnviarPacote = new QListWidget(tbEnviar);
  lviEnviarPacote->setObjectName("lviEnviarPacote");
  lviEnviarPacote->setWordWrap(true);
  // Long messages wrap instead of scrolling sideways, and Adjust lays the lines out again when the
  // width changes.
  lviEnviarPacote->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lviEnviarPacote->setResizeMode(QListView::Adjust);
  lviEnviarPacote->setSelectionMode(QAbstractItemView::NoSelection);
  lviEnviarPacote->setFrameShape(QFrame::NoFrame);
  lviEnviarPacote->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  lviEnviarPacote->setStyleSheet("QListWidget { font-size: 12px; } QListWidget::item { padding: 3px; }");
  page->addWidget(lviEnviarPacote, 1);

  recShowInfo = new QFrame(tbEnviar);
  recShowInfo->setObjectName("recShowInfo");
  recShowInfo->setStyleSheet("QFrame#recShowInfo { background: #F5F5F5; border-top: 1px solid #E0E0E0; }");
  auto* info = new QVBoxLayout(recShowInfo);
  info->setContentsMargins(12, 8, 12, 10);
  lblShowInfo = new QLabel(recShowInfo);
  lblShowInfo->setObjectName("lblShowInfo");
  lblShowInfo->setStyleSheet("font-size: 13px; color: #212121;");
  lblShowInfo->setWordWrap(true);
  info->addWidget(lblShowInfo);
  layShowInfoProgress = new QWidget(recShowInfo);
  layShowInfoProgress->setObjectName("layShowInfoProgress");
  auto* progress = new QVBoxLayout(layShowInfoProgress);
  progress->setContentsMargins(0, 4, 0, 0);
  lblShowInfoProgress = new QLabel(layShowInfoProgress);
  lblShowInfoProgress->setObjectName("lblShowInfoProgress");
  lblShowInfoProgress->setStyleSheet("font-size: 11px; color: #616161;");
  progress->addWidget(lblShowInfoProgress);
  recShowInfoProgresBarBack = new QFrame(layShowInfoProgress);
  recShowInfoProgresBarBack->setObjectName("recShowInfoProgresBarBack");
  recShowInfoProgresBarBack->setFixedHeight(5);
  recShowInfoProgresBarBack->setStyleSheet(
      "QFrame#recShowInfoProgresBarBack { background: #BDBDBD; border-radius: 2.5px; }");
  // The filled part is a child of the grey bar and is in no layout, so its width can be set by
  // hand. It starts at 0 and UpdateProgressUI widens it; its height of 5 has to match the bar's
  // fixed height.
  recShowInfoProgresBarFront = new QFrame(recShowInfoProgresBarBack);
  recShowInfoProgresBarFront->setObjectName("recShowInfoProgresBarFront");
  recShowInfoProgresBarFront->setStyleSheet(
      QString("QFrame#recShowInfoProgresBarFront { background: %1; border-radius: 2.5px; }").arg(KorvaneGreenName()));
  recShowInfoProgresBarFront->setGeometry(0, 0, 0, 5);
  progress->addWidget(recShowInfoProgresBarBack);
  info->addWidget(layShowInfoProgress);
  page->addWidget(recShowInfo);

  libMenuBottomEnvio = ActionList(tbEnviar, "libMenuBottomEnvio");
  lixEnviarConcluido = ActionRow(libMenuBottomEnvio, Q(CapConcluido), "actEnviarConcluido", QStyle::SP_DialogOkButton);
  page->addWidget(libMenuBottomEnvio);
  connect(lixEnviarConcluido, &TListRow::clicked, this, [this] { actEnviarConcluidoExecute(); });
}

void TFormPacotesPendentes::BuildDatePage() {
  auto* page = new QVBoxLayout(tbProcessarData);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* bar = new TToolBar(tbProcessarData, "tbaProcessarData", Q(CapProcessarData));
  auto* back = bar->AddButton(QStringLiteral("\u2039"), "actDetalhesVoltar", TToolBar::TSide::Left);
  page->addWidget(bar);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 20, 16, 12);
  body->setSpacing(10);
  auto* label = new QLabel(Q(CapInformeAData), tbProcessarData);
  label->setStyleSheet("color: #424242; font-size: 13px;");
  label->setWordWrap(true);
  body->addWidget(label);
  // Today is the starting value, set once when the page is built; a date chosen later stays when
  // the user leaves the page and returns.
  dteProcessarData = new TDateEdit(QDate::currentDate(), tbProcessarData);
  dteProcessarData->setObjectName("dteProcessarData");
  dteProcessarData->setDisplayFormat("dd/MM/yyyy");
  dteProcessarData->setCalendarPopup(true);
  dteProcessarData->setMinimumHeight(34);
  body->addWidget(dteProcessarData);
  page->addLayout(body);
  auto* actions = ActionList(tbProcessarData, "lbxProcessarData");
  lixDoProcessarData = ActionRow(actions, Q(CapProcessarData), "actDoProcessarData", QStyle::SP_MediaPlay);
  page->addWidget(actions);
  page->addStretch(1);
  connect(back, &QToolButton::clicked, this, [this] { ChangeTab(tbMain); });
  connect(lixDoProcessarData, &TListRow::clicked, this, [this] { actDoProcessarDataExecute(); });
}

// The two message pages differ only in names, titles and the fields they fill, so a table
// describes them and one loop builds them. The last three entries are addresses of member
// pointers, through which the loop stores the new controls.
void TFormPacotesPendentes::BuildMessagePages() {
  struct TMessagePage {
    QWidget* Page;
    const char* Bar;
    std::string_view Title;
    const char* TitleName;
    const char* List;
    TToolBar** Toolbar;
    QLabel** TitleLabel;
    TMessageGroups** Messages;
  };
  const TMessagePage pages[] = {
      {tbInconsistencias, "tbaInconsistencias", CapInconsistencias, "lblInconistenciasBar", "lviInconsistencias",
       &tbaInconsistencias, &lblInconistenciasBar, &lviInconsistencias},
      {tbLogEnvio, "tbaLogEnvio", CapLogDeErrosTitulo, "lblLogEnvioBar", "lviLogEnvio", &tbaLogEnvio, &lblLogEnvioBar,
       &lviLogEnvio},
  };
  for (const TMessagePage& p : pages) {
    auto* layout = new QVBoxLayout(p.Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *p.Toolbar = new TToolBar(p.Page, p.Bar, Q(p.Title));
    *p.TitleLabel = (*p.Toolbar)->Title;
    (*p.TitleLabel)->setObjectName(p.TitleName);
    auto* back = (*p.Toolbar)->AddButton(QStringLiteral("\u2039"), "actVoltarParaDetalhes", TToolBar::TSide::Left);
    // Returning to the details makes that page current again, so its totals are loaded anew
    // through TabControlClientChange.
    connect(back, &QToolButton::clicked, this, [this] { ChangeTab(tbDetalhes); });
    layout->addWidget(*p.Toolbar);
    *p.Messages = new TMessageGroups(p.Page, p.List);
    layout->addWidget(*p.Messages, 1);
  }
}

// ---------------------------------------------------------------------------------------
// Loads

void TFormPacotesPendentes::FormShow() {
  // The base class does its own showing work first; the list is then loaded each time the form is
  // shown, so it does not keep rows from an earlier visit.
  TPackageScreen::FormShow();
  RefreshPacotesPendentes();
}

bool TFormPacotesPendentes::Sending() const { return FContext.Config->Enviando(); }

void TFormPacotesPendentes::RefreshPacotesPendentes() {
  // Into the sender's table: its current row is the package a send takes.
  RefreshPackageList(tbaMain, lviPacotesPendentes, "TXTCOLETADO",
                     [send = FSend, empresa = FContext.Config->EmpresaID()](TMemTable&) -> TMemTable& {
                       TMemTable& table = send->Data.tPacotesPendentes;
                       send->Module.LoadTable(table, send->Module.CRMClient().PacotesPendentes(empresa));
                       return table;
                     });
}

void TFormPacotesPendentes::OpenDetalhes(double id) {
  // An empty list means that there is nothing to open or that a load may be filling the table, so
  // the table is not touched then. Keys of zero or less are refused as well.
  if (lviPacotesPendentes->ShownCount() == 0 || id <= 0) return;
  TMemTable& table = FSend->Data.tPacotesPendentes;  // not being loaded: the list shows
  // LocateId moves the table to the package's row, and the field reads below depend on it; if the
  // key is not found, the package shown before stays current.
  if (!LocateId(table, id)) return;
  FCurrentId = id;
  FCurrentDate = DateText(table, "DATA_APURACAO");
  // The key and date are copied out of the row, so DoEnviarPacote passes on the package chosen
  // here even if the table's current row has moved since.
  FPackageToSend = {table.FieldByName("ID_TB_APURACAO").AsInteger(), table.FieldByName("DATA_APURACAO").AsDateTime()};
  ChangeTab(tbDetalhes);
}

// Runs on the stack's currentChanged signal, so showing a page is what loads it. Pages not named
// here, such as the send page, start no load.
void TFormPacotesPendentes::TabControlClientChange() {
  QWidget* page = TabControlClient->currentWidget();
  if (page == tbDetalhes) {
    lbHeaderDetalhes->setText(Q(CapPacoteDoDia) + FCurrentDate);
    lixReprocessarColeta->setEnabled(true);
    // Until this package's totals are in, no action takes the date of the one shown before.
    FDetalhesDate.clear();
    RefreshPacoteDetalhes();
    // Undoes the disabling done in actEnviarPacoteExecute, so a package can be sent again after
    // its details are reopened.
    lixEnviarPacote->setEnabled(true);
  } else if (page == tbInconsistencias) {
    RefreshInconsistencias();
  } else if (page == tbLogEnvio) {
    RefreshLogErrosEnvio();
  }
}

void TFormPacotesPendentes::RefreshPacoteDetalhes() {
  // The package's key is captured by value: opening another package during the load does not
  // change which one is read.
  RefreshDetails(tbDetalhes, tbaMain, TLoadOverlay::Shown, [send = FSend, id = FCurrentId] {
    TKorvaneClient& server = send->Module.CRMClient();
    send->Module.LoadTable(send->Data.tPacotePendente, server.PacotePendente(id));
    TMemTable& totals = send->Data.tPacoteDetalhes;
    send->Module.LoadTable(totals, server.PendenteDetalhes(id));
    // Without rows there are no fields to read, so an empty list of values is returned instead.
    return totals.IsEmpty() ? std::vector<QString>{} : DetailValues(totals, {"DATAREAPURACAO"});
  });
}

void TFormPacotesPendentes::RefreshInconsistencias() {
  RefreshMessages(tbInconsistencias, tbaInconsistencias, lviInconsistencias, &TKorvaneClient::Inconsistencias);
}

void TFormPacotesPendentes::RefreshLogErrosEnvio() {
  // Same path as the inconsistencies; only the page, the list and the remote method passed as a
  // member pointer differ.
  RefreshMessages(tbLogEnvio, tbaLogEnvio, lviLogEnvio, &TKorvaneClient::LogEnvio);
}

void TFormPacotesPendentes::RefreshMessages(QWidget* page, QWidget* toolbar, TMessageGroups* list,
                                            TDataSetList (TKorvaneClient::*read)(double)) {
  // Read into a table of its own: the sender's send-log table belongs to its log writer.
  auto messages = std::make_shared<std::vector<std::pair<QString, QString>>>();
  list->clear();  // nothing of the package shown before stays, should the load fail
  RunLoad(
      page, toolbar, list, TLoadOverlay::Shown,
      [send = FSend, messages, read, id = FCurrentId] {
        TMemTable table;
        // The member pointer picks the remote call, so one routine serves both message pages.
        send->Module.LoadTable(table, (send->Module.CRMClient().*read)(id));
        *messages = ProcessMessages(table);
      },
      [list, messages] {
        list->SetMessages(*messages);
        // No messages is reported through the same path as a failed load, by throwing the text to
        // show; the list has already been set to empty by then.
        if (messages->empty()) throw std::runtime_error(std::string(MsgNaoHaRegistros));
      });
}

// ---------------------------------------------------------------------------------------
// Processing and reprocessing

void TFormPacotesPendentes::actDoProcessarDataExecute() {
  // The date is read once, so the question and the request carry the same day even if the field
  // changes while the question is open.
  const QDate chosen = dteProcessarData->date();
  ConfirmProcessing(Q(MsgDesejaProcessar(chosen.toString("dd/MM/yyyy").toStdString())),
                    TTipoProcessamento::tpProcessar, TDateTime::FromParts(chosen.year(), chosen.month(), chosen.day()),
                    [this](const std::string& msg, std::int32_t status) {
                      // The answer is shown whatever its status, on the page that is current when
                      // it arrives. Only status 200 reloads the list, since other results give no
                      // reason to expect new packages.
                      ShowToast(TabControlClient->currentWidget(), LayoutClient, Q(msg));
                      if (status == 200) RefreshPacotesPendentes();
                    });
}

void TFormPacotesPendentes::actReprocessarColetaExecute() {
  // The date comes from the loaded totals, not from the list. Text that does not parse as a date
  // ends the action without a question.
  const auto day = TDateTime::ParseDateText(FDetalhesDate.toStdString());
  if (!day) return;
  ConfirmProcessing(Q(MsgDesejaReprocessar(FDetalhesDate.toStdString())),
                    TTipoProcessamento::tpReprocessar, *day, [this](const std::string& msg, std::int32_t status) {
                      ShowToast(TabControlClient->currentWidget(), LayoutClient, Q(msg));
                      // Called directly because the page does not change here, so no
                      // currentChanged signal would start the reload.
                      if (status == 200) RefreshPacoteDetalhes();
                    });
}

// ---------------------------------------------------------------------------------------
// Sending

void TFormPacotesPendentes::actEnviarPacoteExecute() {
  // Cleared before anything else, so an earlier yes cannot carry over; only the answer to this
  // question can set it.
  FEnviarPacote = false;
  if (FDetalhesDate.isEmpty()) return;  // the totals are still loading
  Confirm(Q(MsgDesejaEnviar(FDetalhesDate.toStdString())), [this](bool yes) {
    FEnviarPacote = yes;
    // A yes disables the row so that the same package is not sent twice from here; it comes back
    // when the details page is next shown. A no leaves it enabled, and DoEnviarPacote returns at
    // once.
    lixEnviarPacote->setEnabled(!FEnviarPacote);
    DoEnviarPacote();
  });
}

// Puts the send page in its running state and only then starts the sender, so that the first
// report finds an empty list and a visible panel.
void TFormPacotesPendentes::DoEnviarPacote() {
  if (!FEnviarPacote) return;
  recShowInfo->show();
  recShowInfo->raise();
  lixEnviarConcluido->hide();
  libMenuBottomEnvio->hide();
  lbHeaderEnviar->setText(Q(CapEnvioDoDia) + FDetalhesDate);
  lviEnviarPacote->clear();
  // clear() deletes the items, so the pointer to the last stage line must be dropped with them;
  // otherwise ChangeLastMsg would write to a deleted item.
  FStageLine = nullptr;
  lblSimulacao->setVisible(SwitchNotSend->isChecked());
  ChangeTab(tbEnviar);
  // The sender receives the key and date stored by OpenDetalhes. Its progress comes back through
  // TSendPage, and SendEnded closes the run.
  FSend->Sender.doSynchronizeSend(FPackageToSend);
}

void TFormPacotesPendentes::AddMsg(const QString& line, TMsgTypes type) {
  AddNotice(line, type);
  // AddNotice has just appended the line, so the last item is this stage's. Later notices add
  // lines below it without moving the pointer.
  FStageLine = lviEnviarPacote->item(lviEnviarPacote->count() - 1);
}

void TFormPacotesPendentes::AddNotice(const QString& line, TMsgTypes type) {
  // Constructing the item with the list as its parent appends it and gives the list its ownership.
  auto* item = new QListWidgetItem(line, lviEnviarPacote);
  item->setForeground(MsgColor(type));
  lviEnviarPacote->scrollToBottom();
}

void TFormPacotesPendentes::ChangeLastMsg(const QString& text, TMsgTypes type) {
  // A result that arrives before any stage line has nowhere to go and is dropped.
  if (!FStageLine) return;
  // The result joins the stage's text after a space, and its colour replaces the line's, so a
  // black line turns red when its stage fails.
  FStageLine->setText(FStageLine->text() + " " + text);
  FStageLine->setForeground(MsgColor(type));
}

void TFormPacotesPendentes::UpdateProgressUI(int actual, int total, const QString& text) {
  lblShowInfo->setText(text.isEmpty() ? Q(MsgEnviandoPacote(actual, total)) : text);
  // A total of zero or less means there is nothing to measure: the bar is hidden, the text above
  // it still changes, and the return below avoids dividing by zero.
  layShowInfoProgress->setVisible(total > 0);
  if (total <= 0) return;
  // Integer division rounds down: 3 of 8 gives 300 / 8 = 37, and on a bar 320 wide the filled part
  // becomes 320 * 37 / 100 = 118. It reaches 100 only when actual equals total.
  const int percent = actual * 100 / total;
  lblShowInfoProgress->setText(QString::number(percent) + Q(CapCompleto));
  recShowInfoProgresBarFront->setGeometry(0, 0, recShowInfoProgresBarBack->width() * percent / 100, 5);
}

// The page stays open with its lines so that they can be read; the user leaves it with the closing
// action. The signal goes out last, when the controls are already in their final state.
void TFormPacotesPendentes::SendEnded() {
  recShowInfo->hide();
  lixEnviarConcluido->show();
  libMenuBottomEnvio->show();
  emit SendFinished();
}

void TFormPacotesPendentes::actEnviarConcluidoExecute() {
  ChangeTab(tbMain);
  // The list is read again because the send may have changed which packages are still pending.
  RefreshPacotesPendentes();
}

// Keeps the rule that sending can be held back only while the JSON is written to file: turning the
// first switch off also clears the second, in the sender and on screen, and disables its row.
void TFormPacotesPendentes::SwitchWriteJsonSwitch() {
  const bool on = SwitchWriteJson->isChecked();
  FSend->Sender.SetWriteJsonToFile(on);
  if (!on) {
    FSend->Sender.SetDoNotSend(false);
    SwitchNotSend->setChecked(false);
  }
  layNotSend->setEnabled(on);
}

}  // namespace korvane
