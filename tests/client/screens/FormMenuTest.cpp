// The main window against a real server: first start, saved login state, login and its
// failures, indicators, drawer, logoff, close guard, and date processing from a screen.

#include "WindowTestSupport.h"

#include "client/screens/ProcessamentoScreen.h"
#include "platform/data/FieldValue.h"

#include <QLabel>
#include <QToolButton>

#include <httplib.h>

#include <thread>

namespace korvane {
namespace {

using test::SaveScreen;
using test::ErrorFooter;
using test::ShownMessageBox;
using test::TakeMessage;

// Drives the main window through its named widgets with simulated clicks and keys, then checks
// pages, controls, configuration and connection settings. Tests that need a session log in first
// and wait for the indicators, so that the refresh started by the login is over before they count
// refreshes or open screens. Work that ends on a worker reaches the window through its event
// queue, so those results are awaited while events are served, not read at once. Failures at the
// version check come from a small local HTTP server with a fixed reply.
const std::string ServerVersion(KorvaneServerVersion);


// A server that answers every remote call with one fixed reply: an application server of
// another version, or one without the version method.
class TStandInServer {
public:
  // Binds the port before the thread starts, so Port() already holds the real number when the
  // constructor returns and a test can pass it straight to the window.
  TStandInServer(int status, std::string body) {
    // The pattern matches every path, so the reply is the same for each GET request. Status and
    // body are captured by value because the handler outlives the constructor's parameters.
    FServer.Get(".*", [status, body](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  // The thread works on FServer, so it has to end before the members are destroyed; destroying a
  // std::thread that is still joinable would also end the program.
  ~TStandInServer() {
    // Makes listen_after_bind return; without it the join below would wait forever.
    FServer.stop();
    FThread.join();
  }
  int Port() const { return FPort; }

private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

class FormMenuTest : public test::TWindowTest {};

// Covers a start with no saved state: the login page is current, the built-in server is filled in
// and its fields are locked until the custom switch is turned on.
TEST_P(FormMenuTest, FirstStartOpensTheLoginPageWithTheBuiltInServer) {
  EXPECT_EQ(Window().windowTitle(), "Meridel Korvane");
  EXPECT_EQ(Window().size(), QSize(340, 612));
  // The four pages are checked by position, so inserting or reordering a page in the stack fails
  // here even if every name is still right.
  EXPECT_EQ(Named<QStackedWidget>("TabControlClient").indexOf(&Named<QWidget>("tbServer")), 0);
  EXPECT_EQ(Named<QStackedWidget>("TabControlClient").indexOf(&Named<QWidget>("tbLogin")), 1);
  EXPECT_EQ(Named<QStackedWidget>("TabControlClient").indexOf(&Named<QWidget>("tbMain")), 2);
  EXPECT_EQ(Named<QStackedWidget>("TabControlClient").indexOf(&Named<QWidget>("tbContainer")), 3);
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbLogin"));
  // The focus is awaited because it may arrive only after events are served; reading it directly
  // after the start could fail by timing alone.
  EXPECT_TRUE(test::WaitServingEvents([&] { return Window().focusWidget() == &Named<QLineEdit>("edtUsername"); }));
  EXPECT_EQ(Named<QLabel>("lblVersion").text().toStdString(), KorvaneClientVersion);
  EXPECT_EQ(Named<QLineEdit>("edtServer").text(), "127.0.0.1");
  EXPECT_EQ(Named<QLineEdit>("edtPort").text(), "8146");
  EXPECT_FALSE(Named<TSwitch>("SwitchSSL").isChecked());
  EXPECT_TRUE(Named<TSwitch>("SwitchDeveloperMode").isChecked());
  // With the custom connection off, the server fields are for display only.
  for (QWidget* field : {&Named("edtServer"), &Named("edtPort"), &Named("SwitchSSL"), &Named("SwitchDeveloperMode")})
    EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  SaveScreen(Window(), "login");

  // The custom connection empties the fields for the user; turning it off brings back the
  // built-in server.
  QTest::mouseClick(&Named<TLinkLabel>("lbAlterarServidor"), Qt::LeftButton);
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbServer"));
  QTest::mouseClick(&Named<TSwitch>("SwitchCustom"), Qt::LeftButton);
  EXPECT_TRUE(Named<QLineEdit>("edtServer").isEnabled());
  EXPECT_EQ(Named<QLineEdit>("edtServer").text(), "");
  EXPECT_TRUE(test::WaitServingEvents([&] { return Window().focusWidget() == &Named<QLineEdit>("edtServer"); }));
  QTest::keyClicks(&Named<QLineEdit>("edtServer"), "erp.frigorifico.local");
  QTest::keyClicks(&Named<QLineEdit>("edtPort"), "8146");
  SaveScreen(Window(), "server");
  // Turning the switch off discards the address just typed: the built-in one is back and the field
  // is locked again.
  QTest::mouseClick(&Named<TSwitch>("SwitchCustom"), Qt::LeftButton);
  EXPECT_EQ(Named<QLineEdit>("edtServer").text(), "127.0.0.1");
  EXPECT_FALSE(Named<QLineEdit>("edtServer").isEnabled());
  QTest::mouseClick(&Named<QPushButton>("btnServer"), Qt::LeftButton);
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbLogin"));
}

// Typed capitals are turned into lower case in the field itself, so "Ana.Souza" reads "ana.souza"
// before any login is tried.
TEST_P(FormMenuTest, UserNameIsLowerCaseAndEnterWithoutAUserDoesNothing) {
  QTest::keyClicks(&Named<QLineEdit>("edtUsername"), "Ana.Souza");
  EXPECT_EQ(Named<QLineEdit>("edtUsername").text(), "ana.souza");
  Named<QLineEdit>("edtUsername").clear();
  QTest::keyClicks(&Named<QLineEdit>("edtPassword"), "segredo");
  // Return in the password field is a way to start the login. With the user name empty nothing may
  // start, which shows in the button staying enabled and the indicator standing still.
  QTest::keyClick(&Named<QLineEdit>("edtPassword"), Qt::Key_Return);
  EXPECT_TRUE(Named<QPushButton>("btnLogin").isEnabled());
  EXPECT_FALSE(Named<TBusyIndicator>("AniIndicatorLogin").Running());
}

// Checks the labels against a second, direct call to the same server method, so the expected
// figures follow the seed data and are not written here.
TEST_P(FormMenuTest, LoginShowsTheIndicatorsOfTheUsersCompany) {
  ASSERT_TRUE(LogInAsSeedUser());
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbMain"));
  EXPECT_FALSE(Named<QPushButton>("btnLogin").isEnabled()) << "the login controls stay disabled while logged on";
  WaitForIndicators();
  EXPECT_EQ(TakeMessage(Window()), "");

  // The company is asked for by the user's e-mail and must be the one the login stored in the
  // configuration, since the indicators are read for that key.
  const double empresa = Server().Call("GetEmpresaDefault", {Erp().Login().Email}).Result().AsDouble();
  EXPECT_EQ(Config().EmpresaID(), empresa);
  EXPECT_EQ(Config().Usuario(), Erp().Login().Email);
  // The row is read by column position: 0 is the last send, 1 the text of lblBancoDadps, 2 the
  // pending count and 3 the error count. A change of the column order on the server breaks the
  // checks below.
  const TJsonValue row =
      Server().Call("PacotesIndicadores", {FormatDouble(empresa)}).Result().Get("tPacotesIndicadores").Get("rows").Items()[0];
  EXPECT_EQ(Named<QLabel>("lblBancoDadps").text().toStdString(), row.Items()[1].AsString());
  EXPECT_EQ(Named<QLabel>("txtEnviosPendentes").text().toStdString(), row.Items()[2].NumberText());
  EXPECT_EQ(Named<QLabel>("txtEnviosErro").text().toStdString(), row.Items()[3].NumberText());
  const TDateTime ultimoEnvio = *TDateTime::ParseWireText(row.Items()[0].AsString());
  // A zero date means nothing was sent and shows as "-". Otherwise the date and the time stand on
  // two lines; substr(11) skips the date and the blank after it, as in "16/03/2024 ", which is
  // eleven characters.
  EXPECT_EQ(Named<QLabel>("txtUltimoEnvio").text().toStdString(),
            ultimoEnvio.IsZero() ? "-" : ultimoEnvio.ToDateText() + "\n" + ultimoEnvio.ToDateTimeText().substr(11));
  EXPECT_FALSE(Named<TListRow>("lbiMenuBancodedados").isEnabled());
  SaveScreen(Window(), "main");

  QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
  EXPECT_TRUE(Named<TMenuDrawer>("recMenu").isVisible());
  const QWidget& header = Named("recKorvane");
  // The drawer lies at the left edge, 200 wide, and takes its top and height from recKorvane, so
  // it must follow that widget's place in the layout.
  EXPECT_EQ(Named<TMenuDrawer>("recMenu").geometry(), QRect(0, header.y(), 200, header.height()));
  SaveScreen(Window(), "main-menu");
  QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
  EXPECT_FALSE(Named<TMenuDrawer>("recMenu").isVisible());
}

TEST_P(FormMenuTest, TwoQuickReturnsToTheMainPageStartOneRefresh) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  // Taken after the login's own refresh has ended, so the differences below count only the
  // refreshes started by the loop.
  const int started = Window().ResumoStarts();
  // The refresh's end reaches the window only through its event queue, so it is still
  // running at the second return.
  for (int i = 0; i < 2; ++i) {
    Window().ActivateTab(&Named<QWidget>("tbContainer"));
    Window().ActivateTab(&Named<QWidget>("tbMain"));
  }
  // Read before any event is served. The first return started a refresh and the second found it
  // running, so the count grew by one, not two.
  EXPECT_EQ(Window().ResumoStarts(), started + 1);
  WaitForIndicators();
  // Read again once the refresh is over, so a second one that was merely put off until then would
  // be noticed too.
  EXPECT_EQ(Window().ResumoStarts(), started + 1);
}

// Each case is one failed login in the same window. After it the dialog must have the expected
// text and the login controls must be usable again, or the next case could not be typed in.
TEST_P(FormMenuTest, EachLoginFailureIsShownAndTheControlsComeBack) {
  struct TCase {
    const char* Name;
    std::string User;
    std::string Password;
    // Kept as text, because one case types something that is no number.
    std::string Port;
    std::string Expected;  // the cleaned text, or its start when it ends with "…"
    // The field that must get the focus after the dialog, or null when the case makes no statement
    // about it.
    QWidget* Focus;
    bool DeveloperMode = true;
  };
  const std::string user = Erp().Login().Email;
  const std::string password = Erp().Login().Password;
  const std::string port = std::to_string(Server().Port());
  const TCase cases[] = {
      {"empty user", "", password, port, "Por favor, informar o usuário." + ErrorFooter, &Named<QLineEdit>("edtUsername")},
      {"blank user", "   ", password, port, "Por favor, informar o usuário." + ErrorFooter, &Named<QLineEdit>("edtUsername")},
      {"empty password", user, "", port, "Por favor, informar a senha do usuário." + ErrorFooter, &Named<QLineEdit>("edtPassword")},
      {"port not a number", user, password, "81a6", "'81a6' não é uma porta válida: informe um número inteiro" + ErrorFooter, nullptr},
      {"wrong password", user, password + "x", port, "…", nullptr},
      {"developer mode off against a server at its root", user, password, port,
       "o servidor respondeu 302: ele atende na raiz, não sob /KorvaneServer.dll; ligue o Modo Desenvolvedor "
       "(\"dev\": 1 no envio automático)" + ErrorFooter,
       nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Server, port and mode are set anew for each case, since the one before may have changed
    // them. The port text is overwritten afterwards, which is how "81a6" gets into the field.
    ChooseTestServer(-1, c.DeveloperMode);
    Named<QLineEdit>("edtPort").setText(QString::fromStdString(c.Port));
    EXPECT_FALSE(LogIn(c.User, c.Password));
    EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbLogin"));
    // An assertion, not an expectation: the lines below dereference the box and could not go on
    // without it.
    ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }));
    if (std::string_view(c.Name) == "wrong password") SaveScreen(*ShownMessageBox(Window()), "login-error");
    if (!c.DeveloperMode) SaveScreen(*ShownMessageBox(Window()), "login-developer-mode");
    const std::string shown = TakeMessage(Window());
    // The wrong-password text comes from the server and is not fixed here; it is enough that
    // something stands before the footer.
    if (c.Expected == "…")
      EXPECT_TRUE(shown.ends_with(ErrorFooter) && shown.size() > ErrorFooter.size()) << shown;
    else
      EXPECT_EQ(shown, c.Expected);
    for (QWidget* control : std::initializer_list<QWidget*>{&Named<QPushButton>("btnLogin"), &Named<QLineEdit>("edtUsername"),
                                                             &Named<QLineEdit>("edtPassword"), &Named<TLinkLabel>("lbCancel"),
                                                             &Named<TLinkLabel>("lbAlterarServidor")})
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(Named<TBusyIndicator>("AniIndicatorLogin").Running());
    if (c.Focus) {
      EXPECT_TRUE(test::WaitServingEvents([&] { return Window().focusWidget() == c.Focus; }));
    }
  }
}

// The comparison is exact. A single blank after the right version already refuses the login, and
// so does any answer that is not the protocol's.
TEST_P(FormMenuTest, OnlyTheServerVersionItWasBuiltWithIsAccepted) {
  struct TCase {
    const char* Name;
    int Status;
    std::string Body;
    // The dialogs in the order they appear. A server without the version method gives two: first
    // that it is incompatible, then its own error text.
    std::vector<std::string> Messages;
  };
  const TCase cases[] = {
      {"older version", 200, R"({"result":["6.14.46"]})",
       {"Versão do servidor de aplicação (6.14.46) não é compatível com esse App (" + ServerVersion + ")" + ErrorFooter}},
      {"trailing blank", 200, R"({"result":[")" + ServerVersion + R"( "]})",
       {"Versão do servidor de aplicação (" + ServerVersion + " ) não é compatível com esse App (" + ServerVersion + ")" +
        ErrorFooter}},
      {"no version method", 404, R"({"error":"Remote method TKorvane.GetServerVersion not found"})",
       {"Servidor de aplicação incompatível com este App",
        "Remote method TKorvane.GetServerVersion not found" + ErrorFooter}},
      {"a web page where the server should be", 200, "<html><body>Bem-vindo</body></html>",
       {"Quem respondeu não é o servidor de aplicação (a resposta a TKorvane.GetServerVersion não é do protocolo): "
        "confira o endereço, a porta e o Modo Desenvolvedor. Resposta: <html><body>Bem-vindo</body></html>" +
        ErrorFooter}},
      {"no server under that path", 404, "<html><body>Not Found</body></html>",
       {"o servidor respondeu 404 (Not Found): não há servidor de aplicação neste endereço; confira o endereço, a "
        "porta e o Modo Desenvolvedor" +
        ErrorFooter}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new server for each case, on a port of its own; it lives until the end of the loop's body.
    TStandInServer other(c.Status, c.Body);
    ChooseTestServer(other.Port());
    EXPECT_FALSE(LogIn(Erp().Login().Email, Erp().Login().Password));
    for (const std::string& message : c.Messages) {
      // Taking one message makes room for the next, so each dialog is awaited separately before
      // its text is compared.
      ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }));
      EXPECT_EQ(TakeMessage(Window()), message);
    }
    DropConnection();
  }
}

// Follows one account through two restarts of the window, first with the password saved and then
// without, and looks at the file and the credential store separately.
TEST_P(FormMenuTest, SavedStateKeepsThePasswordOnlyInTheCredentialStore) {
  ASSERT_TRUE(LogInAsSeedUser(TSavePassword::Yes));
  // The store's key joins user, host and port, as in "ana@host:8146", so the same user on two
  // servers has two entries.
  const std::string account = Erp().Login().Email + "@127.0.0.1:" + std::to_string(Server().Port());
  EXPECT_EQ(Credentials().ReadPassword(account), Erp().Login().Password);
  const auto bytes = ReadSavedLoginBytes(StateFile());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->find(Erp().Login().Password), std::string::npos) << "the password is never in the file";
  EXPECT_TRUE(bytes->ends_with(std::string("\x01 ", 2))) << "a single blank stands in the password's place";

  // Closing and reopening the window stands for a restart: what the new window shows can come only
  // from the file and the store.
  CloseWindow();
  OpenWindow();
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbLogin"));
  EXPECT_TRUE(Named<TSwitch>("SwitchCustom").isChecked());
  EXPECT_EQ(Named<QLineEdit>("edtPort").text().toStdString(), std::to_string(Server().Port()));
  EXPECT_EQ(Named<QLineEdit>("edtUsername").text().toStdString(), Erp().Login().Email);
  // The file was just shown not to hold the password, so this text can come only from the
  // credential store.
  EXPECT_EQ(Named<QLineEdit>("edtPassword").text().toStdString(), Erp().Login().Password);
  EXPECT_TRUE(Named<QCheckBox>("chkSalvarSenha").isChecked());
  // With a user name restored the focus goes to the password, unlike a first start, where it goes
  // to the user name.
  EXPECT_TRUE(test::WaitServingEvents([&] { return Window().focusWidget() == &Named<QLineEdit>("edtPassword"); }));

  // Logged on again without "Salvar senha": the store forgets the password.
  ASSERT_TRUE(LogIn(Erp().Login().Email, Erp().Login().Password, TSavePassword::No));
  // Logging in without saving removes the earlier entry; leaving it would bring the old password
  // back at the next start.
  EXPECT_EQ(Credentials().ReadPassword(account), std::nullopt);
  CloseWindow();
  OpenWindow();
  EXPECT_EQ(Named<QLineEdit>("edtUsername").text().toStdString(), Erp().Login().Email);
  EXPECT_EQ(Named<QLineEdit>("edtPassword").text(), "");
  EXPECT_FALSE(Named<QCheckBox>("chkSalvarSenha").isChecked());
  EXPECT_TRUE(test::WaitServingEvents([&] { return Window().focusWidget() == &Named<QLineEdit>("edtPassword"); }));
}

// Server and port lie before the cut and still reach their fields. The damaged file is deleted
// during the start, so the next start does not meet it again.
TEST_P(FormMenuTest, ADamagedSavedStateIsClearedKeepingWhatWasRead) {
  TSavedLogin saved;
  saved.Custom = true;
  saved.Server = "erp.frigorifico.local";
  saved.Port = "9000";
  saved.UserName = "ana";
  std::string bytes = EncodeSavedLogin(saved);
  bytes.resize(bytes.size() - 4);  // cut inside the user name
  WriteSavedLoginBytes(StateFile(), bytes);
  CloseWindow();
  OpenWindow();
  EXPECT_EQ(Named<QLineEdit>("edtServer").text(), "erp.frigorifico.local");
  EXPECT_EQ(Named<QLineEdit>("edtPort").text(), "9000");
  EXPECT_FALSE(std::filesystem::exists(StateFile()));
}

TEST_P(FormMenuTest, LogoffAsksFirstAndReturnsToTheLoginPage) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  // "No" comes first because it must leave the session intact for the "Yes" pass, which runs in
  // the same window without a new login.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
    QTest::mouseClick(Named<TMenuDrawer>("recMenu").findChild<QToolButton*>("btnEncerrarSessao"), Qt::LeftButton);
    QMessageBox* box = ShownMessageBox(Window(), "ConfirmDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Deseja fazer logoff?");
    if (yes) SaveScreen(*box, "logoff-question");
    // Created before the button is pressed, so the signal cannot be missed however early it comes.
    QSignalSpy closed(&Window(), &TFormMenu::SessionClosed);
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    // Lets queued events run, so that a logoff wrongly started by "No" has a chance to show before
    // the checks.
    QApplication::processEvents();
    if (!yes) {
      EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbMain"));
      EXPECT_TRUE(Window().LoggedOn());
      EXPECT_EQ(closed.count(), 0);
      EXPECT_EQ(Module().ConnectionSettings().Host, "127.0.0.1");
      continue;
    }
    // Only this signal tells that the worker is done; the connection settings checked below are
    // read after it.
    ASSERT_TRUE(test::WaitServingEvents([&] { return closed.count() == 1; })) << "the session is ended on a worker";
    EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbLogin"));
    EXPECT_FALSE(Window().LoggedOn());
    EXPECT_FALSE(Named<TMenuDrawer>("recMenu").isVisible());
    EXPECT_EQ(Module().ConnectionSettings().Host, "");
    EXPECT_EQ(Module().ConnectionSettings().Port, 0);
    EXPECT_TRUE(Named<QPushButton>("btnLogin").isEnabled());
    EXPECT_EQ(Named<QLineEdit>("edtUsername").text().toStdString(), Erp().Login().Email) << "the fields keep their texts";
  }
}

TEST_P(FormMenuTest, TheWindowDoesNotCloseWhileAPackageIsSent) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  // Sets the flag a running send would set, so the guard is tested without sending a package.
  Config().SetEnviando(true);
  // QWidget::close returns false when the window refuses the close event.
  EXPECT_FALSE(Window().close());
  EXPECT_TRUE(Window().isVisible());
  ASSERT_NE(Window().ToastBackground(), nullptr);
  EXPECT_EQ(Window().ToastBackground()->findChild<QLabel*>("ToastLabel")->text(),
            "Existem pacotes sendo enviados, aguarde para fechar!");
  SaveScreen(Window(), "close-refused");
  EXPECT_TRUE(Window().LoggedOn());

  const Qt::WindowFlags flags = Window().windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << "the close button only";

  // With the flag cleared the same call succeeds, which shows that the flag alone held the window
  // open.
  Config().SetEnviando(false);
  EXPECT_TRUE(Window().close());
  EXPECT_FALSE(Window().LoggedOn()) << "closing a logged-on window ends the server session";
  EXPECT_TRUE(test::WaitServingEvents([&] { return Module().ConnectionSettings().Host.empty(); }))
      << "the session is ended on a worker, and the logon settings go with it";
}

TEST_P(FormMenuTest, ProcessarDataOpensAScreenInTheContainerAndItsBackReturnsToTheMenu) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  const int started = Window().ResumoStarts();
  QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
  QTest::mouseClick(Named<TMenuDrawer>("recMenu").findChild<QToolButton*>("btnProcessarData"), Qt::LeftButton);
  EXPECT_FALSE(Named<TMenuDrawer>("recMenu").isVisible());
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbContainer"));
  ASSERT_NE(Window().ActiveForm(), nullptr);
  // Closes the screen as its back button would, without depending on which screen the menu opened.
  Window().ActiveForm()->CloseForm();
  EXPECT_EQ(CurrentPage(), &Named<QWidget>("tbMain"));
  EXPECT_EQ(Window().ResumoStarts(), started + 1) << "every return to the menu refreshes the indicators";
  WaitForIndicators();
}

// Requests the same day twice, giving first 200 and then 406 as the package already exists, and
// then once more with the server stopped. The callback runs only for the two answers; a failed
// connection goes to the error dialog instead.
TEST_P(FormMenuTest, ProcessingADateShowsTheOverlayAndHandsTheAnswerToTheScreen) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  struct TAnswer {
    std::string Msg;
    int Status = 0;
  };
  // A day after the seeded ones is new to the server; the second request finds its package.
  const TDateTime day = TDateTime::FromParts(2024, 3, 16);
  // Filled by the callback, which captures it by reference; its size tells the loop when the
  // answer to the current request is there.
  std::vector<TAnswer> answers;
  for (int i = 0; i < 2; ++i) {
    IniciarProcessamento(Window(), &Named<QWidget>("tbMain"), TTipoProcessamento::tpProcessar, day,
                         [&](const std::string& msg, std::int32_t status) {
                           EXPECT_NE(Window().Overlay(), nullptr) << "the page lies under the overlay meanwhile";
                           answers.push_back({msg, status});
                           Window().ShowToast(&Named<QWidget>("tbMain"), &Window(), QString::fromStdString(msg));
                         },
                         Module(), Config());
    ASSERT_TRUE(test::WaitServingEvents([&] { return answers.size() == std::size_t(i + 1); }, std::chrono::milliseconds(60000)));
    ASSERT_TRUE(test::WaitServingEvents([&] { return Window().Overlay() == nullptr; }));
    if (i == 0) SaveScreen(Window(), "processing-toast");
    // The toast must be gone before the next pass, or that pass would run with the toast of the
    // one before still showing.
    ASSERT_TRUE(test::WaitServingEvents([&] { return Window().ToastBackground() == nullptr; }, std::chrono::milliseconds(10000)));
  }
  EXPECT_EQ(answers[0].Status, 200) << answers[0].Msg;
  EXPECT_EQ(answers[1].Status, 406) << answers[1].Msg;
  EXPECT_EQ(ShownMessageBox(Window()), nullptr) << "a refusal is an answer, not an error";

  // The server stops answering: no callback, the overlay goes, the error dialog shows.
  DropConnection();
  // With the connection dropped first, the next request has to connect anew and finds nobody
  // listening.
  StopServer();
  bool called = false;
  IniciarProcessamento(Window(), &Named<QWidget>("tbMain"), TTipoProcessamento::tpReprocessar, day,
                       [&](const std::string&, std::int32_t) { called = true; }, Module(), Config());
  ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }, std::chrono::milliseconds(60000)));
  EXPECT_TRUE(TakeMessage(Window()).starts_with("Sem resposta de"));
  ASSERT_TRUE(test::WaitServingEvents([&] { return Window().Overlay() == nullptr; }));
  // Checked after the dialog has appeared and the overlay has gone, when the request is over and
  // no late callback is expected.
  EXPECT_FALSE(called);
}

// Runs each test above once for every value in test::AllEngines; parameterized tests that are
// never instantiated do not run at all.
INSTANTIATE_TEST_SUITE_P(Engines, FormMenuTest, test::AllEngines, test::EngineParamName);

}  // namespace
}  // namespace korvane
