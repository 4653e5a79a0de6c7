#include "client/screens/Form.Menu.h"

#include "KorvaneVersion.h"

#include "client/screens/Controls.h"
#include "client/screens/Form.PacotesEnviados.h"
#include "client/screens/Form.PacotesPendentes.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/data/MemTable.h"
#include "platform/rest/RestClient.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <iostream>

namespace korvane {

namespace {

constexpr int ClientWidth = 340;
constexpr int ClientHeight = 612;
constexpr int DrawerWidth = 200;
constexpr int DrawerSlideMs = 300;
constexpr std::string_view DefaultPort = "8146";
// How long closing the window waits for the server at each step of ending the session.
constexpr std::chrono::seconds SessionEndLimit{3};
// How long "Encerrar Sessão" waits for it: the user stays logged on when it does not answer.
constexpr std::chrono::seconds LogoffLimit{10};

// What an old server says when it has no version method.
constexpr std::string_view VersionMethodMissing = "TCRM.GetServerVersion method not found";

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet("color: #424242; font-size: 10pt;");
  return label;
}

QLabel* Logo(QWidget* parent) {
  auto* logo = new QLabel(parent);
  logo->setObjectName("imgLogo");
  logo->setPixmap(KorvaneLogo(220, 64));
  logo->setAlignment(Qt::AlignCenter);
  return logo;
}

QPushButton* PrimaryButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setMinimumHeight(40);
  button->setStyleSheet(QString("QPushButton { background: %1; color: white; border: 2px solid %1; border-radius: 4px; "
                                "font-size: 12pt; }"
                                "QPushButton:focus { border: 2px solid #1B5E20; }"
                                "QPushButton:disabled { background: #A5D6A7; border-color: #A5D6A7; }")
                            .arg(KorvaneGreenName()));
  return button;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMinimumHeight(32);
  return edit;
}

// A row of a settings page: the text at the left, the switch at the right.
TSwitch* SwitchRow(QVBoxLayout* page, const QString& text, const char* name, QWidget* parent) {
  auto* row = new QHBoxLayout;
  // The stretch of 1 gives the caption all the spare width, which pushes the switch to the right
  // edge.
  row->addWidget(Caption(text, parent), 1);
  auto* sw = new TSwitch(parent);
  sw->setObjectName(name);
  row->addWidget(sw);
  page->addLayout(row);
  return sw;
}

// The platform's text for a port that is no whole number.
std::int32_t PortNumber(const std::string& text) {
  const auto number = ParseInteger(text);
  if (!number || *number < INT32_MIN || *number > INT32_MAX)
    throw std::runtime_error(MsgPortaInvalida(text));
  return static_cast<std::int32_t>(*number);
}

// An indicator tile: its title above, its value below.
QLabel* Tile(QGridLayout* grid, int row, int column, const QString& title, const char* valueName, QWidget* parent) {
  auto* tile = new QFrame(parent);
  // The name ties the style below to this one frame: "txtEnviosErro" gives "tile_txtEnviosErro". A
  // plain QFrame selector would also match the labels inside, as QLabel derives from QFrame, and
  // draw a border around each of them.
  tile->setObjectName(QString("tile_") + valueName);
  tile->setStyleSheet(QString("QFrame#tile_%1 { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 6px; }")
                          .arg(valueName));
  tile->setMinimumHeight(72);
  auto* layout = new QVBoxLayout(tile);
  layout->setContentsMargins(8, 6, 8, 6);
  auto* caption = new QLabel(title, tile);
  caption->setStyleSheet("color: #616161; font-size: 9pt; border: none;");
  caption->setAlignment(Qt::AlignCenter);
  layout->addWidget(caption);
  auto* value = new QLabel("-", tile);
  // Only the value label is returned; the caller keeps it to replace the "-" once the indicators
  // have been read.
  value->setObjectName(valueName);
  value->setAlignment(Qt::AlignCenter);
  value->setWordWrap(true);
  value->setStyleSheet("color: #212121; font-size: 14pt; font-weight: bold; border: none;");
  layout->addWidget(value, 1);
  grid->addWidget(tile, row, column);
  return value;
}

// The indicators as the tiles show them.
struct TIndicadores {
  // These defaults are what the tiles show when the table comes back empty. The database name has
  // no dash and stays blank.
  QString UltimoEnvio = "-";
  QString BancoDeDados;
  QString EnviosPendentes = "-";
  QString EnviosComErro = "-";
};

// Keeps a missing value apart from a real zero: null is shown as "-", while 0 is shown as a
// number.
QString ShownValue(TMemTable& table, const char* field) {
  TMemField value = table.FieldByName(field);
  return value.IsNull() ? QString("-") : Q(value.AsString());
}

// Turns the first row of the table into display texts and ignores further rows. It runs in the
// worker started by StartResumo, so it may build strings but must not touch a widget.
TIndicadores ReadIndicadores(TMemTable& tIndicadores) {
  TIndicadores shown;
  if (tIndicadores.IsEmpty()) return shown;
  tIndicadores.First();
  TMemField ultimo = tIndicadores.FieldByName("ULTIMOENVIO");
  // No send yet reads as the zero date (30/12/1899): there is nothing to show.
  if (!ultimo.IsNull() && !ultimo.AsDateTime().IsZero()) {
    // The date goes on one line and the time on the next. Skipping 11 characters drops a
    // ten-character date and the blank after it, so "05/03/2024 14:30:00" leaves "14:30:00". The
    // text must have at least 11 characters, or substr throws std::out_of_range.
    const TDateTime at = ultimo.AsDateTime();
    shown.UltimoEnvio = Q(at.ToDateText()) + "\n" + Q(at.ToDateTimeText().substr(11));
  }
  shown.BancoDeDados = Q(tIndicadores.FieldByName("BANCODEDADOS").AsString());
  shown.EnviosPendentes = ShownValue(tIndicadores, "ENVIOSPENDENTES");
  shown.EnviosComErro = ShownValue(tIndicadores, "ENVIOSCOMERRO");
  return shown;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Drawer

TMenuDrawer::TMenuDrawer(QWidget* parent) : TDrawer(parent) {
  setObjectName("recMenu");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("korvane--TMenuDrawer { background: %1; }").arg(KorvaneGreenName()));
  flaMenu = new QPropertyAnimation(this, "pos", this);
  flaMenu->setObjectName("flaMenu");
  flaMenu->setDuration(DrawerSlideMs);
  connect(flaMenu, &QPropertyAnimation::finished, this, [this] {
    if (flaMenu->direction() == QAbstractAnimation::Backward) hide();  // flaMenuFinish
  });
  hide();
}

// Slides the drawer in or out along the left edge of the area. Opening sets both end points
// afresh; closing plays the same points backwards, from x = 0 to x = -200, so it relies on the
// last opening. Closing a drawer that is already hidden leaves it hidden, since only the opening
// branch calls show().
void TMenuDrawer::ShowMaster(bool visible) {
  const QRect area = Area ? Area() : parentWidget()->rect();
  // Stopped before anything is moved, so that a slide still running cannot overwrite the new
  // position. Changing the direction of a stopped animation also rewinds it to the end it has to
  // start from.
  flaMenu->stop();
  if (visible) {
    // Placed outside the left edge before show(), otherwise the drawer would flash at its old
    // position.
    setGeometry(-DrawerWidth, area.top(), DrawerWidth, area.height());
    flaMenu->setStartValue(QPoint(-DrawerWidth, area.top()));
    flaMenu->setEndValue(QPoint(0, area.top()));
    show();
    raise();
  }
  // Without animations the final state is set at once. No finished signal comes in this case, so
  // the hiding has to be done here.
  if (!TMDAppForm::AnimationsEnabled()) {
    if (visible) move(0, area.top());
    else hide();
    return;
  }
  flaMenu->setDirection(visible ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  flaMenu->start();
}

// ---------------------------------------------------------------------------------------
// Creation

TFormMenu::TFormMenu(TFormMenuContext context, QWidget* parent)
    : TMDAppForm(parent),
      FModule(context.Module ? *context.Module : ClientModuleKorvane()),
      FConfig(context.Config ? *context.Config : ParamGlobal()),
      FDefaultServer(std::move(context.DefaultServer)),
      FApiSettings(std::move(context.ApiSettings)),
      FJsonRoot(std::move(context.JsonRoot)) {
  if (!FApiSettings)
    FApiSettings = [] { return LoadTraceabilitySettings(DefaultClientSettingsFile()); };
  if (context.Credentials) {
    FCredentials = context.Credentials;
  } else {
    FOwnCredentials = NewKeychainCredentialStore();
    FCredentials = FOwnCredentials.get();
  }
  FStateFile = SavedLoginFile(context.StateFolder.empty() ? SavedLoginFolder() : context.StateFolder);

  setObjectName("FormMenu");
  setWindowTitle(Q(CapJanela));
  // A fixed-size window of a phone-style layout: the close button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  setStyleSheet("QWidget#tbServer, QWidget#tbLogin, QWidget#recKorvane { background: white; }");

  FVersion = std::string(KorvaneClientVersion);
  tbServer = new QWidget;
  tbServer->setObjectName("tbServer");
  tbLogin = new QWidget;
  tbLogin->setObjectName("tbLogin");
  TabControlClient->insertWidget(0, tbServer);
  TabControlClient->insertWidget(1, tbLogin);
  BuildServerPage();
  BuildLoginPage();
  BuildMainPage();
  lblVersion->setText(Q(FVersion));
  lbiMenuBancodedados->setEnabled(false);
  FResumo_Executing = false;
  TabControlClient->setCurrentWidget(tbLogin);
  SetDefaultServer();
  recMenu->hide();
}

// The end handlers passed to StartWorker capture this window. Their gate is closed here, in the
// destructor's body, while the members they use still exist.
TFormMenu::~TFormMenu() { Gate()->Close(); }

void TFormMenu::BuildServerPage() {
  auto* page = new QVBoxLayout(tbServer);
  page->setContentsMargins(24, 16, 24, 16);
  page->setSpacing(10);
  lblVersion = new QLabel(tbServer);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setAlignment(Qt::AlignRight);
  lblVersion->setStyleSheet("color: blue; font-size: 8pt;");
  page->addWidget(lblVersion);
  page->addWidget(Logo(tbServer));
  page->addSpacing(8);
  SwitchCustom = SwitchRow(page, Q(CapPersonalizarConexao), "SwitchCustom", tbServer);
  page->addWidget(Caption(Q(CapServidor), tbServer));
  edtServer = Edit("edtServer", tbServer);
  edtServer->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  page->addWidget(edtServer);
  page->addWidget(Caption(Q(CapPorta), tbServer));
  edtPort = Edit("edtPort", tbServer);
  edtPort->setInputMethodHints(Qt::ImhDigitsOnly);
  page->addWidget(edtPort);
  SwitchSSL = SwitchRow(page, Q(CapConexaoSegura), "SwitchSSL", tbServer);
  SwitchDeveloperMode = SwitchRow(page, Q(CapModoDesenvolvedor), "SwitchDeveloperMode", tbServer);
  page->addStretch(1);
  btnServer = PrimaryButton(Q(CapAvancar), "btnServer", tbServer);
  page->addWidget(btnServer);

  for (QWidget* field : std::initializer_list<QWidget*>{edtServer, edtPort, SwitchSSL, SwitchDeveloperMode})
    field->setEnabled(false);
  connect(SwitchCustom, &TSwitch::toggled, this, [this] { SwitchCustomSwitch(); });
  connect(btnServer, &QPushButton::clicked, this, [this] { ActivateTab(tbLogin); });
}

void TFormMenu::BuildLoginPage() {
  auto* page = new QVBoxLayout(tbLogin);
  page->setContentsMargins(24, 32, 24, 16);
  page->setSpacing(10);
  page->addWidget(Logo(tbLogin));
  page->addSpacing(24);
  page->addWidget(Caption(Q(CapUsuario), tbLogin));
  edtUsername = Edit("edtUsername", tbLogin);
  page->addWidget(edtUsername);
  page->addWidget(Caption(Q(CapSenha), tbLogin));
  edtPassword = Edit("edtPassword", tbLogin);
  edtPassword->setEchoMode(QLineEdit::Password);
  page->addWidget(edtPassword);
  chkSalvarSenha = new QCheckBox(Q(CapSalvarSenha), tbLogin);
  chkSalvarSenha->setObjectName("chkSalvarSenha");
  page->addWidget(chkSalvarSenha);
  lblSalvarSenhaAviso = new QLabel(tbLogin);
  lblSalvarSenhaAviso->setObjectName("lblSalvarSenhaAviso");
  lblSalvarSenhaAviso->setWordWrap(true);
  lblSalvarSenhaAviso->setStyleSheet("color: #757575; font-size: 8pt;");
  lblSalvarSenhaAviso->hide();
  page->addWidget(lblSalvarSenhaAviso);
  page->addSpacing(8);
  btnLogin = PrimaryButton(Q(CapEntrar), "btnLogin", tbLogin);
  page->addWidget(btnLogin);
  AniIndicatorLogin = new TBusyIndicator(tbLogin);
  AniIndicatorLogin->setObjectName("AniIndicatorLogin");
  page->addWidget(AniIndicatorLogin, 0, Qt::AlignHCenter);
  page->addStretch(1);
  lbCancel = new TLinkLabel(Q(CapCancelar), tbLogin);
  lbCancel->setObjectName("lbCancel");
  page->addWidget(lbCancel);
  lbAlterarServidor = new TLinkLabel(Q(CapAlterarServidor), tbLogin);
  lbAlterarServidor->setObjectName("lbAlterarServidor");
  page->addWidget(lbAlterarServidor);

  // The user name is always lower case.
  connect(edtUsername, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString lower = text.toLower();
    if (lower == text) return;
    const int cursor = edtUsername->cursorPosition();
    edtUsername->setText(lower);
    edtUsername->setCursorPosition(cursor);
  });
  edtPassword->installEventFilter(this);
  connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
  connect(lbCancel, &TLinkLabel::clicked, this, [this] { close(); });
  connect(lbAlterarServidor, &TLinkLabel::clicked, this, [this] { ActivateTab(tbServer); });
}

void TFormMenu::BuildMainPage() {
  auto* page = new QVBoxLayout(tbMain);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(BuildMainToolBar());

  recKorvane = new QWidget(tbMain);
  recKorvane->setObjectName("recKorvane");
  recKorvane->setAttribute(Qt::WA_StyledBackground);
  auto* area = new QVBoxLayout(recKorvane);
  area->setContentsMargins(0, 0, 0, 12);
  area->setSpacing(0);
  BuildMenuRows(area);
  BuildIndicatorTiles(area);
  page->addWidget(recKorvane, 1);
  BuildDrawer();

  connect(actShowMenu, &QAction::triggered, this, [this] { actShowMenuExecute(); });
  connect(actProcessarData, &QAction::triggered, this, [this] { actProcessarDataExecute(); });
  connect(actLogout, &QAction::triggered, this, [this] { DoLogoff(); });
  connect(lbiMenuPacotesPendentes, &TListRow::clicked, this, [this] { lbiMenuPacotesPendentesClick(); });
  connect(lbiMenuPacotesEnviados, &TListRow::clicked, this, [this] { lbiMenuPacotesEnviadosClick(); });
}

QWidget* TFormMenu::BuildMainToolBar() {
  auto* toolbar = new QFrame(tbMain);
  toolbar->setObjectName("ToolBarMain");
  toolbar->setFixedHeight(48);
  toolbar->setStyleSheet(QString("QFrame#ToolBarMain { background: %1; }").arg(KorvaneGreenName()));
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(8, 0, 8, 0);
  actShowMenu = new QAction(QStringLiteral("\u2630"), this);
  actShowMenu->setObjectName("actShowMenu");
  sbtMenu = new QToolButton(toolbar);
  sbtMenu->setObjectName("sbtMenu");
  sbtMenu->setDefaultAction(actShowMenu);
  sbtMenu->setFocusPolicy(Qt::StrongFocus);
  sbtMenu->setStyleSheet("QToolButton { color: white; font-size: 18pt; border: 1px solid transparent; }"
                         "QToolButton:focus { border: 1px solid white; border-radius: 4px; background: #1E7E34; }");
  bar->addWidget(sbtMenu);
  auto* title = new QLabel(Q(CapKorvane), toolbar);
  title->setObjectName("lblTitleMain");
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("color: white; font-size: 14pt; font-weight: bold;");
  bar->addWidget(title, 1);
  bar->addSpacing(sbtMenu->sizeHint().width());
  return toolbar;
}

void TFormMenu::BuildMenuRows(QVBoxLayout* area) {
  auto* list = new QWidget(recKorvane);
  list->setObjectName("ListBox1");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  QStyle* look = style();
  lbiMenuBancodedados = new TListRow(look->standardIcon(QStyle::SP_DriveHDIcon), Q(CapBancoDeDados), list);
  lbiMenuBancodedados->setObjectName("lbiMenuBancodedados");
  lbiMenuPacotesPendentes =
      new TListRow(look->standardIcon(QStyle::SP_FileDialogContentsView), Q(CapPacotesPendentes), list);
  lbiMenuPacotesPendentes->setObjectName("lbiMenuPacotesPendentes");
  lbiMenuPacotesEnviados = new TListRow(look->standardIcon(QStyle::SP_DialogApplyButton), Q(CapPacotesEnviados), list);
  lbiMenuPacotesEnviados->setObjectName("lbiMenuPacotesEnviados");
  for (TListRow* row : {lbiMenuBancodedados, lbiMenuPacotesPendentes, lbiMenuPacotesEnviados}) rows->addWidget(row);
  area->addWidget(list);

  auto* database = new QHBoxLayout;
  database->setContentsMargins(12, 8, 12, 8);
  lblBancoDadps = new QLabel(recKorvane);
  lblBancoDadps->setObjectName("lblBancoDadps");
  lblBancoDadps->setStyleSheet("color: #616161; font-size: 9pt;");
  database->addWidget(lblBancoDadps, 1);
  AniIndicatorResumo = new TBusyIndicator(recKorvane);
  AniIndicatorResumo->setObjectName("AniIndicatorResumo");
  database->addWidget(AniIndicatorResumo);
  area->addLayout(database);
  area->addStretch(1);
}

void TFormMenu::BuildIndicatorTiles(QVBoxLayout* area) {
  auto* tiles = new QGridLayout;
  tiles->setContentsMargins(12, 0, 12, 0);
  tiles->setHorizontalSpacing(0);
  tiles->setVerticalSpacing(10);
  tiles->setColumnMinimumWidth(1, 10);  // the separator column
  tiles->setColumnStretch(0, 1);
  tiles->setColumnStretch(2, 1);
  txtEnviosPendentes = Tile(tiles, 0, 0, Q(CapEnviosPendentes), "txtEnviosPendentes", recKorvane);
  txtEnviosErro = Tile(tiles, 0, 2, Q(CapEnviosComErro), "txtEnviosErro", recKorvane);
  auto* empty = new QFrame(recKorvane);
  empty->setObjectName("tileEmpty");
  empty->setStyleSheet("QFrame#tileEmpty { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 6px; }");
  tiles->addWidget(empty, 1, 0);
  txtUltimoEnvio = Tile(tiles, 1, 2, Q(CapUltimoEnvio), "txtUltimoEnvio", recKorvane);
  area->addLayout(tiles);
}

void TFormMenu::BuildDrawer() {
  recMenu = new TMenuDrawer(tbMain);
  recMenu->Area = [this] { return recKorvane->geometry(); };
  auto* menu = new QVBoxLayout(recMenu);
  menu->setContentsMargins(0, 8, 0, 8);
  actProcessarData = new QAction(Q(CapProcessarData), this);
  actProcessarData->setObjectName("actProcessarData");
  actLogout = new QAction(Q(CapEncerrarSessao), this);
  actLogout->setObjectName("actLogout");
  auto menuButton = [this](QAction* action, const char* name) {
    auto* button = new QToolButton(recMenu);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(44);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet("QToolButton { color: white; font-size: 12pt; border: 1px solid transparent; "
                          "text-align: left; padding-left: 16px; }"
                          "QToolButton:focus { border: 1px solid white; background: #1E7E34; }");
    return button;
  };
  menu->addWidget(menuButton(actProcessarData, "btnProcessarData"));
  menu->addStretch(1);
  menu->addWidget(menuButton(actLogout, "btnEncerrarSessao"));
}

// ---------------------------------------------------------------------------------------
// Server settings and saved state

void TFormMenu::SetDefaultServer() {
  edtServer->setText(Q(FDefaultServer));
  edtPort->setText(Q(DefaultPort));
  SwitchSSL->setChecked(false);
  SwitchDeveloperMode->setChecked(true);
}

// Switching on empties server and port for new input; switching off drops what was typed and
// returns to the defaults. It also runs when code changes the switch, which RestoreSavedState has
// to allow for.
void TFormMenu::SwitchCustomSwitch() {
  const bool custom = SwitchCustom->isChecked();
  for (QWidget* field : std::initializer_list<QWidget*>{edtServer, edtPort, SwitchSSL, SwitchDeveloperMode})
    field->setEnabled(custom);
  if (custom) {
    edtServer->clear();
    edtPort->clear();
    DelayedSetFocus(edtServer);
  } else {
    SetDefaultServer();
  }
}

void TFormMenu::FormShow() {
  TMDAppForm::FormShow();
  RestoreSavedState();
}

void TFormMenu::RestoreSavedState() {
  // The window is being shown: a message waits until it is there, so that it opens over it.
  const auto raiseOnceShown = [this](std::exception_ptr error) {
    Gate()->Post([this, error] { RaiseAppException(error); });
  };
  std::optional<std::string> bytes;
  try {
    bytes = ReadSavedLoginBytes(FStateFile);
  } catch (const std::exception&) {
    raiseOnceShown(std::current_exception());
  }
  if (!bytes || bytes->empty()) {
    DelayedSetFocus(edtUsername);
    return;
  }
  TSavedLoginRead read;
  try {
    read = DecodeSavedLogin(*bytes);
  } catch (const std::exception&) {
    raiseOnceShown(std::current_exception());
    return;
  }
  const TSavedLogin& saved = read.Login;
  if (read.Format > 1) {
    SwitchCustom->setChecked(saved.Custom);
    SwitchSSL->setChecked(saved.SSL);
    SwitchDeveloperMode->setChecked(saved.DeveloperMode);
    edtServer->setText(Q(saved.Server));
    edtPort->setText(Q(saved.Port));
  }
  edtUsername->setText(Q(saved.UserName));
  // A file of an older program may still hold the password itself; it moves to the
  // credential store at the next save.
  std::string password = saved.Password;
  if (password.empty() && !read.Damaged && !saved.UserName.empty() && !FCredentialStoreUnavailable) {
    try {
      password = FCredentials->ReadPassword(CredentialAccount(saved)).value_or("");
    } catch (const ECredentialStoreError& e) {
      CredentialStoreFailed(e);
    }
  }
  edtPassword->setText(Q(password));
  chkSalvarSenha->setChecked(!edtPassword->text().isEmpty() && !FCredentialStoreUnavailable);
  DelayedSetFocus(edtPassword);
  if (read.Damaged) ClearSavedLogin(FStateFile);
}

void TFormMenu::FormSaveState() {
  TSavedLogin state;
  state.Custom = SwitchCustom->isChecked();
  state.SSL = SwitchSSL->isChecked();
  state.DeveloperMode = SwitchDeveloperMode->isChecked();
  state.Server = edtServer->text().toStdString();
  state.Port = edtPort->text().toStdString();
  state.UserName = edtUsername->text().toStdString();
  try {
    WriteSavedLoginBytes(FStateFile, EncodeSavedLogin(state));
  } catch (const std::exception& e) {
    ShowMessage(Q(MsgLoginNaoSalvo(e.what())), TMessageKind::Error);
  }
  SavePassword(state);
}

void TFormMenu::SavePassword(const TSavedLogin& state) {
  if (FCredentialStoreUnavailable) return;
  const std::string account = CredentialAccount(state);
  const std::string password(Trim(edtPassword->text().toStdString()));
  try {
    if (chkSalvarSenha->isChecked() && !password.empty())
      FCredentials->WritePassword(account, password);
    else
      FCredentials->DeletePassword(account);
  } catch (const ECredentialStoreError& e) {
    CredentialStoreFailed(e);
  }
}

void TFormMenu::CredentialStoreFailed(const std::exception& error) {
  FCredentialStoreUnavailable = true;
  chkSalvarSenha->setChecked(false);
  chkSalvarSenha->setEnabled(false);
  lblSalvarSenhaAviso->setText(Q(MsgSemCofreDeSenhas));
  lblSalvarSenhaAviso->setToolTip(Q(error.what()));
  lblSalvarSenhaAviso->show();
  std::cerr << MsgDoPrograma(error.what()) << "\n";
}

// ---------------------------------------------------------------------------------------
// Login

bool TFormMenu::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the password field acts as the login button, but only with both fields filled and the
  // button enabled. The key is swallowed even when nothing is started, so it has no other effect.
  if (watched == edtPassword && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!edtPassword->text().isEmpty() && !edtUsername->text().isEmpty() && btnLogin->isEnabled()) btnLoginClick();
      return true;
    }
  }
  return TMDAppForm::eventFilter(watched, event);
}

// After a successful login these controls stay disabled; DoSessionClose enables them again.
void TFormMenu::SetLoginControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{btnLogin, edtUsername, edtPassword, lbCancel,
                                                           lbAlterarServidor})
    control->setEnabled(enabled);
}

void TFormMenu::btnLoginClick() {
  SetLoginControlsEnabled(false);
  AniIndicatorLogin->Start();
  // The fields are read here, on the main thread, while they are disabled.
  const std::string userTyped = edtUsername->text().toStdString();
  const std::string passwordTyped = edtPassword->text().toStdString();
  TServerLogon logon;
  logon.Servidor = std::string(Trim(edtServer->text().toStdString()));
  const std::string portText = edtPort->text().toStdString();
  logon.SSL = SwitchSSL->isChecked();
  logon.DevMode = SwitchDeveloperMode->isChecked();
  // What the worker found out for its end handler (read after the worker has ended).
  auto outcome = std::make_shared<TLoginOutcome>();
  // The worker touches no member of the window: it may outlive it.
  StartWorker(
      Gate(),
      [&module = FModule, &config = FConfig, userTyped, passwordTyped, logon, portText, outcome]() mutable {
        logon.Usuario = std::string(Trim(userTyped));
        if (logon.Usuario.empty()) {
          outcome->Focus = TLoginOutcome::TFocus::User;
          throw std::runtime_error(std::string(MsgInformarUsuario));
        }
        logon.Senha = std::string(Trim(passwordTyped));
        if (logon.Senha.empty()) {
          outcome->Focus = TLoginOutcome::TFocus::Password;
          throw std::runtime_error(std::string(MsgInformarSenha));
        }
        logon.Porta = PortNumber(portText);
        module.SetLogonSettings(logon);
        std::string version;
        try {
          version = module.CRMClient().GetServerVersion();
        } catch (const ERestError& e) {
          outcome->VersionMethodMissing = (e.Status() == 404 && !IsForeignNotFound(e)) ||
                                          std::string_view(e.what()).find(VersionMethodMissing) != std::string_view::npos;
          throw;
        }
        CheckServerVersion(version);
        config.SetEmpresaID(module.CRMClient().GetEmpresaDefault(userTyped));
        config.SetUsuario(userTyped);
      },
      [this, outcome](std::exception_ptr error) { ThreadEnd_Login(error, *outcome); });
}

void TFormMenu::ThreadEnd_Login(const std::exception_ptr& error, const TLoginOutcome& outcome) {
  AniIndicatorLogin->Stop();
  if (!error) {
    FLoggedOn = true;
    FormSaveState();
    ActivateTab(tbMain);
    emit LoginFinished(true);
    return;
  }
  SetLoginControlsEnabled(true);
  // The field to fill in gets the focus before the message opens, so it has it again when
  // the message is closed.
  if (outcome.Focus == TLoginOutcome::TFocus::User) edtUsername->setFocus(Qt::OtherFocusReason);
  if (outcome.Focus == TLoginOutcome::TFocus::Password) edtPassword->setFocus(Qt::OtherFocusReason);
  if (outcome.VersionMethodMissing) ShowMessage(Q(MsgServidorIncompativel), TMessageKind::Error);
  RaiseAppException(error);
  emit LoginFinished(false);
}

// ---------------------------------------------------------------------------------------
// Indicators

void TFormMenu::TabControlClientChange() {
  // Each arrival on the main page while logged on refreshes the indicators. FResumo_Executing
  // keeps a second read from starting while one is still under way.
  if (TabControlClient->currentWidget() == tbMain && FLoggedOn && !FResumo_Executing) StartResumo();
}

void TFormMenu::StartResumo() {
  FResumo_Executing = true;
  ++FResumoStarts;
  AniIndicatorResumo->Start();
  auto shown = std::make_shared<TIndicadores>();
  // Read here and captured by value, so the worker does not go to the configuration for it.
  const double empresa = FConfig.EmpresaID();
  StartWorker(
      Gate(),
      [&module = FModule, shown, empresa] {
        TMemTable tIndicadores("tIndicadores");
        module.LoadTable(tIndicadores, module.CRMClient().PacotesIndicadores(empresa));
        *shown = ReadIndicadores(tIndicadores);
      },
      [this, shown](std::exception_ptr error) {
        // The widgets are filled only here, from the texts the worker left in shown. After an
        // error they keep the values of the last successful read.
        if (!error) {
          txtUltimoEnvio->setText(shown->UltimoEnvio);
          lblBancoDadps->setText(shown->BancoDeDados);
          txtEnviosPendentes->setText(shown->EnviosPendentes);
          txtEnviosErro->setText(shown->EnviosComErro);
        }
        ThreadEnd_Resumo(error);
      });
}

void TFormMenu::ThreadEnd_Resumo(const std::exception_ptr& error) {
  // Reset on success and failure alike, and before the error is reported; otherwise one failed
  // read would block all later ones.
  FResumo_Executing = false;
  if (error) RaiseAppException(error);
  AniIndicatorResumo->Stop();
  emit ResumoFinished();
}

// ---------------------------------------------------------------------------------------
// Drawer and package screens

void TFormMenu::actShowMenuExecute() { ShowMenu(!recMenu->isVisible()); }

void TFormMenu::ShowMenu(bool AVisible) {
  recMenu->ShowMaster(AVisible);
  if (AVisible) FocusFirstControl(recMenu);  // the drawer's items are reached with the keyboard at once
}

// The package screens get pointers to this window's module and configuration, so they work with
// the same logon and company.
TPackageScreenContext TFormMenu::ScreenContext() { return {&FModule, &FConfig, FApiSettings, FJsonRoot}; }

void TFormMenu::lbiMenuPacotesPendentesClick() {
  // The second argument selects the page the screen starts on; actProcessarDataExecute opens the
  // same screen with 4 instead.
  FormOpen<TFormPacotesPendentes>(LayoutContainer, 0, ScreenContext());
  ActivateTab(tbContainer);
}

void TFormMenu::lbiMenuPacotesEnviadosClick() {
  FormOpen<TFormPacotesEnviados>(LayoutContainer, 0, ScreenContext());
  ActivateTab(tbContainer);
}

void TFormMenu::actProcessarDataExecute() {
  // The drawer is closed before leaving, so it is not still open on return to the main page.
  ShowMenu(false);
  FormOpen<TFormPacotesPendentes>(LayoutContainer, 4, ScreenContext());  // on its date page
  ActivateTab(tbContainer);
}

// ---------------------------------------------------------------------------------------
// Session end

void TFormMenu::DoLogoff() {
  FSessionClose = false;
  Confirm(Q(MsgDesejaFazerLogoff), [this](bool yes) {
    FSessionClose = yes;
    try {
      DoSessionClose();
    } catch (const std::exception& e) {
      RaiseAppException(e);
    }
  });
}

void TFormMenu::DoSessionClose() {
  QWidget* page = TabControlClient->currentWidget();
  if (!FSessionClose || page == tbLogin || page == tbServer) return;
  // On a worker, behind the overlay over the main page (the menu goes first, so the
  // spinner shows): a server that does not answer holds up neither the window nor the user
  // for longer than the session end's own wait.
  ShowMenu(false);
  ShowLoadingOverlay(tbMain, LayoutClient, KorvaneGreen, 0, QString(), true);
  auto ended = std::make_shared<bool>(false);
  StartWorker(
      Gate(), [&module = FModule, ended] { *ended = module.EndSession(LogoffLimit); },
      [this, ended](std::exception_ptr error) {
        HideLoadingOverlay();
        if (error) {
          RaiseAppException(error);
          return;
        }
        if (!*ended) return;
        FLoggedOn = false;
        ShowMenu(false);
        FModule.ClearLogonSettings();
        ActivateTab(tbLogin);
        // Every login control comes back, so another server can be chosen after a logoff.
        SetLoginControlsEnabled(true);
        emit SessionClosed();
      });
}

bool TFormMenu::FormCloseQuery() {
  if (!FConfig.Enviando()) return true;
  QWidget* sendPage = ActiveForm() ? ActiveForm()->LayoutClient->findChild<QWidget*>("tbEnviar") : nullptr;
  ShowToast(sendPage ? sendPage : this, ActiveForm() && sendPage ? ActiveForm()->LayoutClient : this,
            Q(MsgAguardeParaFechar));
  return false;
}

void TFormMenu::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormSaveState();
  AbortCallOnClose();
  EndSessionOnClose();
  event->accept();
}

void TFormMenu::AbortCallOnClose() {
  // No send is under way (the window would not close): a call of a screen still waiting on
  // the module's connection has nobody left to answer, and would hold the process for its
  // whole read time-out. On a worker, as the abort waits for a connect under way.
  detail::StartDetached([&module = FModule] { module.AbortCall(); });
}

void TFormMenu::EndSessionOnClose() {
  QWidget* page = TabControlClient->currentWidget();
  if (!FLoggedOn || page == tbLogin || page == tbServer) return;
  FLoggedOn = false;
  // The window goes at once: a server that does not answer holds up only this worker, and
  // only for the short wait of its own connection (a call of a screen may still hold the
  // module's connection).
  detail::StartDetached([&module = FModule] {
    try {
      if (module.EndSession(SessionEndLimit)) module.ClearLogonSettings();
    } catch (const std::exception& e) {
      std::cerr << MsgSessaoNaoEncerradaAoFechar(e.what()) << "\n";
    }
  });
}

}  // namespace korvane
