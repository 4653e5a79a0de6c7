/*
 * Builds the control window by hand and ties its buttons to the server host it owns. Start and
 * Open Browser both go through StartListener, which reads the port box, starts the host and turns
 * an exception into a message box; Stop calls the host directly. Which controls are enabled is
 * derived from FServer->Active() and nothing else, after every start or stop made here and again
 * on a timer, so a change of state from elsewhere also reaches the buttons.
 */
#include "server/host/window/lib/FormUnit1.h"

#include "server/common/Messages.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <stdexcept>

namespace korvane {

namespace {

constexpr int IdleCheckMs = 100;

// The length is passed on because a string_view need not end in a null character.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The port of the edit box; throws with the text shown to the operator.
int PortFromText(const QString& text) {
  // toInt clears ok for empty, non-numeric and overflowing text. Surrounding blanks are cut first,
  // so " 8080 " gives 8080, while "80a" throws. 0 and 65536 parse but fail the range check below.
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  if (!ok) throw std::invalid_argument(server_messages::PortNotInteger(text.toStdString()));
  if (port < 1 || port > 65535) throw std::invalid_argument(server_messages::PortOutOfRange(port));
  return port;
}

// A control of the window with its caption, object name and place.
template <class TControl>
TControl* Place(QWidget* window, const QString& caption, const char* name, const QRect& geometry) {
  // The window is the parent and deletes the control, so the raw pointers kept in the form are
  // never freed by hand. For a QLineEdit the caption argument is its initial text.
  auto* control = new TControl(caption, window);
  control->setObjectName(name);
  control->setGeometry(geometry);
  return control;
}

}  // namespace

TForm1::TForm1(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
               TMonitoringSettings monitoring, QWidget* parent)
    : QWidget(parent),
      FServer(std::make_unique<TServerHost>(container, std::move(settings), std::move(webModule),
                                            std::move(monitoring))),
      FOpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  FormCreate();
}

TForm1::~TForm1() = default;  // the listener stops with the window

void TForm1::FormCreate() {
  setObjectName("Form1");
  setWindowTitle(Q(server_messages::CapWindow));
  setFixedSize(399, 235);
  setFont(QFont("Tahoma", 8));

  ButtonStart = Place<QPushButton>(this, Q(server_messages::CapStart), "ButtonStart", {24, 8, 75, 25});
  ButtonStop = Place<QPushButton>(this, Q(server_messages::CapStop), "ButtonStop", {105, 8, 75, 25});
  Label1 = Place<QLabel>(this, Q(server_messages::CapPort), "Label1", {24, 48, 20, 13});
  EditPort = Place<QLineEdit>(this, "8080", "EditPort", {24, 67, 121, 21});
  ButtonOpenBrowser =
      Place<QPushButton>(this, Q(server_messages::CapOpenBrowser), "ButtonOpenBrowser", {24, 112, 107, 25});

  setTabOrder(ButtonStart, ButtonStop);
  setTabOrder(ButtonStop, EditPort);
  setTabOrder(EditPort, ButtonOpenBrowser);

  connect(ButtonStart, &QPushButton::clicked, this, &TForm1::ButtonStartClick);
  connect(ButtonStop, &QPushButton::clicked, this, &TForm1::ButtonStopClick);
  connect(ButtonOpenBrowser, &QPushButton::clicked, this, &TForm1::ButtonOpenBrowserClick);
  // The enabling rule is re-applied whenever the event loop has a moment.
  connect(&FIdleTimer, &QTimer::timeout, this, &TForm1::ApplicationEvents1Idle);
  FIdleTimer.start(IdleCheckMs);
  // The first timeout comes only after IdleCheckMs, so the initial state of the buttons is set
  // here.
  ApplicationEvents1Idle();
}

bool TForm1::StartListener() {
  if (FServer->Active()) return true;
  try {
    // A bad port throws before Start is reached, so the host is left untouched and the text goes
    // to the message box below.
    FServer->Start(PortFromText(EditPort->text()));
  } catch (const std::exception& error) {
    ShowError(QString::fromStdString(error.what()));
  }
  ApplicationEvents1Idle();
  return FServer->Active();
}

void TForm1::ButtonStartClick() { StartListener(); }

void TForm1::ButtonStopClick() {
  FServer->Stop();
  ApplicationEvents1Idle();
}

void TForm1::ButtonOpenBrowserClick() {
  if (!StartListener()) return;
  // The box is disabled while the listener is active, so it still holds the port that
  // StartListener used; it is trimmed here as in PortFromText.
  const QUrl url("http://localhost:" + EditPort->text().trimmed());
  if (!FOpenUrl(url)) ShowError(Q(server_messages::BrowserNotOpened(url.toString().toStdString())));
}

void TForm1::ApplicationEvents1Idle() {
  const bool active = FServer->Active();
  ButtonStart->setEnabled(!active);
  ButtonStop->setEnabled(active);
  EditPort->setEnabled(!active);
}

void TForm1::ShowError(const QString& text) {
  // exec runs a nested event loop until the operator closes the box, so the idle timer keeps
  // firing meanwhile.
  QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName("ErrorMessageBox");
  box.exec();
}

}  // namespace korvane
