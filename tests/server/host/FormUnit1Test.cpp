// The control window, offscreen.

#include "server/host/window/lib/FormUnit1.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {
namespace {

// A loopback port held for one test, so that no other program is handed it: bound with
// address reuse and never listened on. The control window's listener, which also allows
// address reuse, can still bind it (Linux lets reusing sockets share a port while none of
// them listens).
class TReservedPort {
public:
  // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
  // then writes the number it chose back into the same struct, where FNumber takes it from.
  TReservedPort() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The steps run in order and stop at the first that fails. Address reuse has to be set before
    // bind to count for it. ADD_FAILURE marks the test failed but does not leave the constructor,
    // so after a failed bind the object still exists and Number() gives 0.
    if (FSocket < 0 || ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot reserve a loopback port";
    }
    FNumber = ntohs(address.sin_port);
  }
  ~TReservedPort() {
    if (FSocket >= 0) ::close(FSocket);
  }
  // Each object owns its descriptor; a copy would close the same one twice.
  TReservedPort(const TReservedPort&) = delete;
  TReservedPort& operator=(const TReservedPort&) = delete;
  int Number() const { return FNumber; }

private:
  int FSocket;
  int FNumber = 0;
};

// The widget tests' application object, made before the first test and gone before the
// program's own static objects are.
class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // A platform set from outside wins; offscreen is used only when the variable is unset or
    // empty. It must be set before QApplication is constructed, because that is when Qt picks its
    // platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApplication.reset(); }

private:
  // QApplication keeps a reference to the count and the argument array, so both must live as long
  // as it does. They are members declared before FApplication and therefore destroyed after it.
  int FArgc = 1;
  char FName[17] = "test_server_host";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it; the pointer exists only to have something to
// initialise.
[[maybe_unused]] const auto* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The next widget that Tab moves to.
QWidget* NextTabStop(QWidget* widget) {
  // The focus chain is a ring, so the walk ends at the starting widget if nothing else accepts
  // Tab. Only the focus policy is looked at, not whether the widget is enabled, so the disabled
  // Stop button still counts as a stop.
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

class FormUnit1Test : public ::testing::Test {
protected:
  void SetUp() override {
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    FForm = std::make_unique<TForm1>(FContainer, settings, TWebModule1());
    FForm->show();
    // The children are looked up by object name, so renaming one in the form gives null here. The
    // assertion below then ends the set-up and the test body does not run with null pointers.
    Start = FForm->findChild<QPushButton*>("ButtonStart");
    Stop = FForm->findChild<QPushButton*>("ButtonStop");
    Browser = FForm->findChild<QPushButton*>("ButtonOpenBrowser");
    Port = FForm->findChild<QLineEdit*>("EditPort");
    ASSERT_TRUE(Start && Stop && Browser && Port);
  }

  // Clicks and returns the text of the message box the click raised ("" when none).
  QString ClickExpectingMessage(QPushButton* button) {
    QString text;
    // The timer is armed before the click because a modal box runs its own event loop and holds
    // the click until it is closed. The timer fires inside that loop, reads the text and closes
    // the box, which lets mouseClick return.
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        box->close();
      }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return text;
  }

  // Declared before FForm, which is built on it, so that the form is destroyed first.
  TServerContainer1 FContainer;
  std::unique_ptr<TForm1> FForm;
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QPushButton* Browser = nullptr;
  QLineEdit* Port = nullptr;
};

TEST_F(FormUnit1Test, LayoutAsTheOperatorKnowsIt) {
  EXPECT_EQ(FForm->windowTitle(), "Meridel CRM");
  EXPECT_EQ(FForm->size(), QSize(399, 235));
  EXPECT_EQ(Port->text(), "8080");
  EXPECT_EQ(NextTabStop(Start), Stop);
  EXPECT_EQ(NextTabStop(Stop), Port);
  EXPECT_EQ(NextTabStop(Port), Browser);
  EXPECT_FALSE(FForm->Server().Active()) << "nothing starts the listener by itself";
  EXPECT_TRUE(Start->isEnabled());
  EXPECT_FALSE(Stop->isEnabled());
}

TEST_F(FormUnit1Test, StartStopAndTheEnablingRule) {
  const TReservedPort reserved;
  const int port = reserved.Number();
  Port->setText(QString::number(port));
  QTest::mouseClick(Start, Qt::LeftButton);
  ASSERT_TRUE(FForm->Server().Active());
  EXPECT_EQ(FForm->Server().Port(), port);
  EXPECT_TRUE(test::WaitServingEvents([&] { return !Start->isEnabled(); })) << "Start is off while the listener runs";
  EXPECT_TRUE(test::WaitServingEvents([&] { return Stop->isEnabled(); })) << "Stop is on while the listener runs";
  EXPECT_TRUE(test::WaitServingEvents([&] { return !Port->isEnabled(); })) << "the port is fixed while the listener runs";

  Port->setText("1");  // a second start does nothing, whatever the box says
  EXPECT_TRUE(FForm->StartListener());
  EXPECT_EQ(FForm->Server().Port(), port);

  QTest::mouseClick(Stop, Qt::LeftButton);
  EXPECT_FALSE(FForm->Server().Active());
  EXPECT_TRUE(test::WaitServingEvents([&] { return Start->isEnabled(); })) << "Start is on again once stopped";
  EXPECT_TRUE(test::WaitServingEvents([&] { return !Stop->isEnabled(); })) << "Stop is off once stopped";
  EXPECT_TRUE(test::WaitServingEvents([&] { return Port->isEnabled(); })) << "the port can be changed once stopped";
}

TEST_F(FormUnit1Test, BadPortIsShownAndLeavesTheListenerInactive) {
  Port->setText("80a");
  EXPECT_EQ(ClickExpectingMessage(Start), "'80a' is not a valid integer value");
  EXPECT_FALSE(FForm->Server().Active());

  TServerContainer1 otherContainer;
  TRestServerSettings settings;
  settings.BindAddress = "127.0.0.1";
  TServerHost other(otherContainer, settings, TWebModule1());
  other.Start(0);
  Port->setText(QString::number(other.Port()));
  const QString text = ClickExpectingMessage(Start);
  EXPECT_TRUE(text.startsWith("Could not bind socket")) << text.toStdString();
  EXPECT_FALSE(FForm->Server().Active());
  EXPECT_TRUE(test::WaitServingEvents([&] { return Start->isEnabled(); })) << "a failed start leaves Start on";
}

TEST_F(FormUnit1Test, OpenBrowserStartsTheListenerAndOpensTheStartPage) {
  QList<QUrl> opened;
  // The replacement opener records the address instead of launching a browser, and returns true to
  // report success.
  FForm->SetUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  const TReservedPort reserved;
  const int port = reserved.Number();
  Port->setText(QString::number(port));
  QTest::mouseClick(Browser, Qt::LeftButton);
  EXPECT_TRUE(FForm->Server().Active());
  // Fatal on purpose, since front() must not be called on an empty list.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front(), QUrl("http://localhost:" + QString::number(port)));
}

}  // namespace
}  // namespace korvane
