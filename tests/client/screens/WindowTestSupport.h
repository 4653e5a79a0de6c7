#pragma once
// The main window on a real server: a fixture that opens TFormMenu against the fixture's
// server on its ERP (SQLite or PostgreSQL), with its own connection module, configuration,
// credential store and saved-state folder, and drives it with keys and clicks.

#include "ScreensTestSupport.h"

#include "client/screens/Controls.h"
#include "client/screens/Form.Menu.h"
#include "support/server/ServerFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <string>

namespace korvane::test {

class TWindowTest : public TServerTest {
protected:
  void SetUp() override {
    TServerTest::SetUp();
    if (IsSkipped()) return;
    FState = std::make_unique<TTempDir>("korvane-window");
    OpenWindow();
  }
  void TearDown() override {
    CloseWindow();
    EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
    DropConnection();
    TServerTest::TearDown();
  }

  // Closes the module's kept-alive connection (the server would wait for it when stopped).
  void DropConnection() {
    const TRestConnectionSettings settings = FModule.ConnectionSettings();
    FModule.SetLogonSettings({settings.Host, settings.Port, settings.UserName, settings.Password,
                              settings.Protocol == TRestProtocol::Https, settings.UrlPath.empty()});
  }

  TFormMenu& Window() { return *FWindow; }
  TClientModuleKorvane& Module() { return FModule; }
  TParamGlobal& Config() { return FConfig; }
  TMemoryCredentialStore& Credentials() { return FCredentials; }
  std::filesystem::path StateFile() const { return SavedLoginFile(FState->Path()); }
  // Where a send from the window writes its payload files ("json" below it).
  std::filesystem::path JsonRoot() const { return FState->Path() / "work"; }
  // The traceability service the package screens send to (read when a screen opens).
  void SetApiSettings(std::function<TTraceabilitySettings()> settings) { FApiSettings = std::move(settings); }

  // A window as the program opens it (its saved state read when shown); credentials: the
  // store it keeps passwords in (the fixture's memory store when null).
  void OpenWindow(TCredentialStore* credentials = nullptr) {
    TFormMenuContext context;
    context.Module = &FModule;
    context.Config = &FConfig;
    context.Credentials = credentials ? credentials : &FCredentials;
    context.StateFolder = FState->Path();
    context.DefaultServer = "127.0.0.1";
    context.ApiSettings = [this] { return FApiSettings ? FApiSettings() : TTraceabilitySettings{}; };
    context.JsonRoot = FState->Path() / "work";
    FWindow = std::make_unique<TFormMenu>(context);
    FWindow->show();
    QApplication::processEvents();
  }
  // Gone without closing (no session end, no saved state).
  void CloseWindow() { FWindow.reset(); }

  // The window's widget of that object name and type (Child).
  template <class T = QWidget>
  T& Named(const char* name) { return Child<T>(Window(), name); }

  // The content of the screen open in the window's container page. A screen's pages reuse
  // the window's page names (tbMain, tbContainer), so its widgets are looked for below it.
  QWidget& ScreenContent() { return DirectChild(DirectChild(Named("tbContainer"), "LayoutContainer"), "LayoutClient"); }
  // The widget of that object name and type of the screen open in the container page.
  template <class T = QWidget>
  T& OnScreen(const char* name) {
    return Child<T>(ScreenContent(), name);
  }
  // Whether the screen open in the container page shows its page of that name.
  bool ScreenShows(const char* page) {
    return OnScreen<QStackedWidget>("TabControlClient").currentWidget() == &OnScreen(page);
  }

  QWidget* CurrentPage() { return Named<QStackedWidget>("TabControlClient").currentWidget(); }

  // The server page, customised to the fixture's server, then back to the login page.
  void ChooseTestServer(int port = -1, bool developerMode = true) {
    QTest::mouseClick(&Named<QLabel>("lbAlterarServidor"), Qt::LeftButton);
    auto& custom = Named<QAbstractButton>("SwitchCustom");
    if (!custom.isChecked()) QTest::mouseClick(&custom, Qt::LeftButton);
    Named<QLineEdit>("edtServer").setText("127.0.0.1");
    Named<QLineEdit>("edtPort").setText(QString::number(port < 0 ? Server().Port() : port));
    Named<QAbstractButton>("SwitchDeveloperMode").setChecked(developerMode);
    QTest::mouseClick(&Named<QAbstractButton>("btnServer"), Qt::LeftButton);
  }

  // Types the user and password, clicks "Entrar" and waits for the login's end.
  // Whether the login ticks "Salvar senha".
  enum class TSavePassword { No, Yes };

  bool LogIn(const std::string& user, const std::string& password, TSavePassword save = TSavePassword::No) {
    auto& username = Named<QLineEdit>("edtUsername");
    auto& secret = Named<QLineEdit>("edtPassword");
    username.clear();
    secret.clear();
    QTest::keyClicks(&username, QString::fromStdString(user));
    QTest::keyClicks(&secret, QString::fromStdString(password));
    Named<QAbstractButton>("chkSalvarSenha").setChecked(save == TSavePassword::Yes);
    QSignalSpy finished(&Window(), &TFormMenu::LoginFinished);
    QTest::mouseClick(&Named<QAbstractButton>("btnLogin"), Qt::LeftButton);
    if (!finished.wait(60000)) {
      ADD_FAILURE() << "the login did not end";
      return false;
    }
    return finished.front().front().toBool();
  }
  bool LogInAsSeedUser(TSavePassword save = TSavePassword::No) {
    ChooseTestServer();
    return LogIn(Erp().Login().Email, Erp().Login().Password, save);
  }

  // Waits until no indicator refresh runs.
  void WaitForIndicators() { ASSERT_TRUE(test::WaitServingEvents([&] { return !Window().ResumoExecuting(); }, std::chrono::milliseconds(60000))); }

private:
  std::unique_ptr<TTempDir> FState;
  TClientModuleKorvane FModule;
  TParamGlobal FConfig;
  TMemoryCredentialStore FCredentials;
  std::unique_ptr<TFormMenu> FWindow;
  std::function<TTraceabilitySettings()> FApiSettings;
};

}  // namespace korvane::test
