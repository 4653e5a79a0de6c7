// The pending-packages screen against a real server and the real traceability sandbox: the
// road of one package from the list to the service, a refused element, the send log,
// processing and reprocessing a date, and the dry-run switches.

#include "WindowTestSupport.h"

#include "client/screens/Form.PacotesEnviados.h"
#include "client/screens/Form.PacotesPendentes.h"
#include "platform/data/FieldValue.h"
#include "support/SandboxFixture.h"
#include "support/StallingRelay.h"

#include <httplib.h>
#include <poll.h>

#include <QDateEdit>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QToolButton>

namespace korvane {
namespace {

using test::SaveScreen;
using test::TScopedEnvironment;
using test::TStallingRelay;
using test::ErrorFooter;
using test::ShownMessageBox;
using test::TakeMessage;
using test::WaitServingEvents;


// Drives the real window against two servers: the ERP server of the base fixture, and a
// traceability sandbox that StartSandbox creates. A test body starts the sandbox first, since the
// API settings read its address and certificate, then opens the screen with OpenPendentes or its
// own steps. The helpers click widgets and wait while serving events, and expected values come
// from the server through ServerPending rather than from the screen.
class FormPacotesPendentesTest : public test::TWindowTest {
protected:
  // Registers where sends go, but starts no sandbox, so that a test can choose its faults and
  // keep-alive time first.
  void SetUp() override {
    test::TWindowTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked about here
    // before the fixture is used further.
    if (IsSkipped()) return;
    // The lambda reads FSandbox when it is called, not now: the pointer is still null here.
    // StartSandbox must therefore have run before these settings are asked for.
    SetApiSettings([this] {
      TTraceabilitySettings settings;
      settings.BaseUrl = FSandbox->ApiUrl();
      settings.User = test::SandboxUser;
      settings.Password = test::SandboxPassword;
      // The client is given the sandbox's own certificate as its authority file, so a send passes
      // through certificate checking instead of going round it.
      settings.Http.CaCertFile = FSandbox->CertificateFile().string();
      // Ten milliseconds for the first wait keeps a repeated post from slowing the tests.
      settings.Retry.FirstWait = std::chrono::milliseconds(10);
      return settings;
    });
  }
  // The order matters: a request the sandbox is holding back is let go first, then the window is
  // taken down, and the server stops last, when the client no longer needs it. FSandbox is tested
  // because Google Test calls TearDown for a skipped test too, where no sandbox was started.
  void TearDown() override {
    if (FSandbox) FSandbox->CutDelaysShort();
    test::TWindowTest::TearDown();
    if (FSandbox) FSandbox->Stop();
  }

  // keepAlive: how long the service keeps an idle connection (the tests' own when absent).
  void StartSandbox(const std::vector<std::string>& faults = {},
                    std::optional<std::chrono::seconds> keepAlive = std::nullopt) {
    // The sandbox keeps its files below this test's own temporary directory, so one test finds
    // nothing left by another. The fault strings are handed on as they are.
    sandbox::TSandboxOptions options =
        test::TestSandboxOptions(FSandboxDir.Path() / "sandbox", test::SandboxUser, test::SandboxPassword, faults);
    // Without a value the time set by TestSandboxOptions stays in force.
    if (keepAlive) options.KeepAliveTimeout = *keepAlive;
    FSandbox = std::make_unique<sandbox::TSandboxServer>(options);
    FSandbox->Start();
  }

  // Logs on as the seed user to the server at that port (the fixture's own when -1) and
  // waits for the indicators.
  void LogOnAt(int port) {
    ChooseTestServer(port);
    // A failed log-on is recorded but does not end the helper, so the wait for the indicators
    // still runs.
    EXPECT_TRUE(LogIn(Erp().Login().Email, Erp().Login().Password));
    WaitForIndicators();
  }

  // Where the screen opens: from the menu row on its list, or from the drawer on its date page.
  enum class TOpenAt { List, DatePage };

  // Logs on (to the server at that port, the fixture's own when -1) and opens "Pacotes
  // Pendentes" (on its list or its date page), waiting for the list's load.
  TFormPacotesPendentes& OpenPendentes(TOpenAt at = TOpenAt::List, int port = -1) {
    // The log-on comes first for both ways in, because the menu row and the drawer belong to the
    // main page behind it.
    LogOnAt(port);
    if (at == TOpenAt::DatePage) {
      // The drawer has to be opened before its button is clicked. The button is looked up inside
      // recMenu, not by name in the whole window.
      QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
      QTest::mouseClick(Named("recMenu").findChild<QToolButton*>("btnProcessarData"), Qt::LeftButton);
    } else {
      QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesPendentes"), Qt::LeftButton);
    }
    auto* screen = dynamic_cast<TFormPacotesPendentes*>(Window().ActiveForm());
    EXPECT_NE(screen, nullptr);
    EXPECT_EQ(CurrentPage(), &Named("tbContainer"));
    // The date page has the list loading behind it, so this wait is needed for both ways of
    // opening.
    WaitForLoads(*screen);
    return *screen;
  }

  // Waits until no load of the screen runs (its overlay gone, its list shown).
  void WaitForLoads(TFormPacotesPendentes& screen) {
    // The toolbar looked at is the list page's, whichever page is in front. Both conditions must
    // hold in the same check, within 60 seconds.
    EXPECT_TRUE(
        WaitServingEvents([&] { return screen.Overlay() == nullptr && OnScreen<TToolBar>("tbaMain").isEnabled(); },
                          std::chrono::seconds(60)));
  }

  // Finds the row by the date text it displays and clicks it as a user would, through the view's
  // viewport. The first row with that date is taken. When none matches, a failure is recorded and
  // nothing is clicked, so a caller waiting for the next page fails as well.
  void ClickRowOf(const QString& date) {
    QListView* view = OnScreen<TPackageList>("lviPacotesPendentes").View;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (index.data().toString() != date) continue;
      // A row outside the visible part has a rectangle outside the viewport, and a click at its
      // centre would miss. Scrolling first brings it into reach.
      view->scrollTo(index);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
      return;
    }
    ADD_FAILURE() << "no row of " << date.toStdString();
  }

  // Answers the question now shown; gives its text.
  std::string Answer(QMessageBox::StandardButton button) {
    // The question may appear some events after the click that asked for it, so it is waited for.
    // If it does not come, the failure is recorded and an empty text is returned.
    EXPECT_TRUE(WaitServingEvents([&] { return ShownMessageBox(Window(), "ConfirmDialog") != nullptr; }));
    QMessageBox* box = ShownMessageBox(Window(), "ConfirmDialog");
    if (!box) return {};
    // The text is copied before the click, because the click closes the box.
    const std::string text = box->text().toStdString();
    box->button(button)->click();
    // Serves what the answer has set off before the caller looks at the screen.
    QApplication::processEvents();
    return text;
  }

  // The dates the pending list shows.
  QStringList PendingDates() { return ListedDates(OnScreen<TPackageList>("lviPacotesPendentes")); }

  // Reads column 0 of the model from top to bottom, so the result keeps the list's order and
  // includes rows scrolled out of view. It takes the list as a parameter because the sent-packages
  // screen uses it too.
  QStringList ListedDates(TPackageList& list) {
    QStringList dates;
    for (int row = 0; row < list.View->model()->rowCount(); ++row)
      dates << list.View->model()->index(row, 0).data().toString();
    return dates;
  }

  // The pending packages of the login's company as the server lists them: (id, date).
  std::vector<std::pair<double, std::string>> ServerPending() {
    // Asks the server directly instead of the screen, which gives the tests an independent answer
    // to compare the list with. The company is the one the login has put in Config, so this needs
    // a completed log-on.
    const TJsonValue rows = Server()
                                .Call("PacotesPendentes", {FormatDouble(Config().EmpresaID())})
                                .Result()
                                .Get("tPacotesPendentes")
                                .Get("rows");
    std::vector<std::pair<double, std::string>> packages;
    // A row is an array of cells by position: cell 0 is the id, cell 1 the date in wire form. The
    // date is turned into the display text, so it can be compared with the list and with the
    // questions asked.
    for (const TJsonValue& row : rows.Items())
      packages.emplace_back(row.Items()[0].AsDouble(), TDateTime::ParseWireText(row.Items()[1].AsString())->ToDateText());
    return packages;
  }

  // Goes from the list page to a loaded details page. The list must be in front and must show the
  // date. A failed ASSERT ends this helper, not the test that called it.
  void OpenDetailsOf(TFormPacotesPendentes& screen, const std::string& date) {
    ClickRowOf(QString::fromStdString(date));
    // Three waits in turn: the page has changed, its load has ended, and the totals are visible.
    // Reading the totals after the first alone could find them not yet filled.
    ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbDetalhes"); }));
    WaitForLoads(screen);
    ASSERT_TRUE(WaitServingEvents([&] { return OnScreen<TDetailList>("lbxDetalhes").isVisible(); }));
  }

  // Sends the package from its details page and returns once the send has ended, well or badly;
  // the caller judges the result by the lines and their colours. The details page of that same
  // date must be in front, since the question is compared with it.
  void SendAndWait(TFormPacotesPendentes& screen, const std::string& date) {
    // The spy is in place before the click, so that even a send that ends quickly is counted.
    QSignalSpy finished(&screen, &TFormPacotesPendentes::SendFinished);
    QTest::mouseClick(&OnScreen<TListRow>("lixEnviarPacote"), Qt::LeftButton);
    // This question has a space before its question mark; the reprocessing and processing
    // questions have none.
    EXPECT_EQ(Answer(QMessageBox::Yes), "Deseja enviar o pacote de dados do dia " + date + " ?");
    ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbEnviar"); }));
    ASSERT_TRUE(WaitServingEvents([&] { return finished.count() == 1; }, std::chrono::seconds(120)));
  }

  // The send page's lines: text and colour.
  std::vector<std::pair<std::string, QColor>> Lines() {
    // The colour is kept beside the text because it carries meaning: the tests expect black for a
    // normal line and red for a refusal, an error or a notice.
    const auto& list = OnScreen<QListWidget>("lviEnviarPacote");
    std::vector<std::pair<std::string, QColor>> lines;
    for (int i = 0; i < list.count(); ++i)
      lines.emplace_back(list.item(i)->text().toStdString(), list.item(i)->foreground().color());
    return lines;
  }

  // The loading overlay now over the page: its arc where the overlay places it on the
  // screen's middle line, inside the window, drawn over everything, and clear of the page's
  // toolbar, which stays at the top of the page.
  void ExpectOverlayPlaced(TFormPacotesPendentes& screen, QWidget* page, const std::string& shot) {
    // Call it while a load is held back: once the load has ended there is no overlay to measure
    // and the first ASSERT fails.
    QWidget* overlay = screen.Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), page);
    EXPECT_EQ(overlay->geometry(), page->rect());
    auto* arc = overlay->findChild<QWidget*>("LoadingArc");
    ASSERT_NE(arc, nullptr);
    const QWidget* form = &ScreenContent();
    EXPECT_GT(form->width(), 0);
    EXPECT_EQ(form->size(), page->size()) << "the page fills the screen";
    // The arc is centred across the form, and its top edge, not its centre, lies on the middle
    // line. For a form 400 wide and 700 high it is the 50 by 50 square at x = (400 - 50) / 2 =
    // 175, y = 350.
    EXPECT_EQ(arc->geometry(), QRect((form->width() - 50) / 2, form->height() / 2, 50, 50));
    // Arc and toolbar have different parents, so both are mapped to window coordinates before they
    // are compared with the window or with each other.
    const QRect arcInWindow(arc->mapTo(&Window(), QPoint(0, 0)), arc->size());
    EXPECT_TRUE(Window().rect().contains(arcInWindow)) << "inside the window";
    // childAt gives the topmost child at a point, so getting the arc back proves that no other
    // widget covers its centre.
    EXPECT_EQ(Window().childAt(arcInWindow.center()), arc) << "nothing is drawn over it";
    auto* toolbar = page->findChild<TToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    // The height is taken from the toolbar itself; what is checked is its corner and its full
    // width.
    EXPECT_EQ(toolbar->geometry(), QRect(0, 0, page->width(), toolbar->height())) << "the toolbar keeps its place";
    EXPECT_FALSE(QRect(toolbar->mapTo(&Window(), QPoint(0, 0)), toolbar->size()).intersects(arcInWindow));
    SaveScreen(Window(), shot);
  }

  // Waits until the sandbox has closed an idle connection it answered now: any connection
  // idle as long as this one is then closed too.
  void WaitPastTheSandboxKeepAlive() {
    // The probe is answered after the client's connection went idle, so its own idle time starts
    // later. When the sandbox closes the probe, the older idle connection has passed the same
    // limit.
    httplib::SSLClient probe("127.0.0.1", FSandbox->Port());
    probe.set_ca_cert_path(FSandbox->CertificateFile().c_str());
    probe.enable_server_certificate_verification(true);
    // Without keep-alive the client would close the connection itself after the answer, and there
    // would be nothing left to watch.
    probe.set_keep_alive(true);
    // What counts is that an answer came, so that the connection is open and idle; its status is
    // not looked at.
    ASSERT_TRUE(probe.Get("/"));
    const int socket = static_cast<int>(probe.socket());
    ASSERT_GE(socket, 0);
    EXPECT_TRUE(WaitServingEvents([&] {
      // The zero time-out makes poll return at once, so waiting is left to WaitServingEvents and
      // the window goes on handling events. Nothing is requested on the probe meanwhile, so a
      // readable socket means that the sandbox is ending the connection.
      pollfd closing{socket, POLLIN, 0};
      return ::poll(&closing, 1, 0) > 0;  // its close alert or its end of stream
    })) << "the sandbox keeps idle connections";
  }

  // Declared before FSandbox so that it is destroyed after it: members go in reverse order, and
  // the server's files lie in this directory.
  test::TTempDir FSandboxDir{"korvane-window-sandbox"};
  // Null until StartSandbox has run; a test that is skipped leaves it null.
  std::unique_ptr<sandbox::TSandboxServer> FSandbox;
};

// Follows the last pending package through list, details, send and back, comparing each page with
// what the server or the sandbox reports. Later steps depend on earlier ones, as the package sent
// here is the one looked for among the sent packages at the end.
TEST_P(FormPacotesPendentesTest, TheRoadOfOnePackageFromTheListToTheService) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes();
  const auto pending = ServerPending();
  // Two packages are needed so that the first one, current after the load, differs from the last
  // one, which is opened below. With one, a click that changed nothing could pass.
  ASSERT_GE(pending.size(), 2u);
  QStringList expected;
  for (const auto& [id, date] : pending) expected << QString::fromStdString(date);
  // Compares the order as well as the dates.
  EXPECT_EQ(PendingDates(), expected);
  EXPECT_EQ(screen.CurrentPackageId(), pending.front().first) << "the first row is current after the first load";
  SaveScreen(Window(), "pending-list");

  const auto& [id, date] = pending.back();
  OpenDetailsOf(screen, date);
  EXPECT_EQ(OnScreen<QLabel>("lbHeaderDetalhes").text().toStdString(), "Pacote " + date);
  // The same totals are fetched directly from the server, by the id of the package that was
  // clicked.
  const TJsonValue totals = Server().Call("PendenteDetalhes", {FormatDouble(id)}).Result().Get("tPendenteDetalhes");
  const TJsonValue& row = totals.Get("rows").Items()[0];
  const TJsonValue& fields = totals.Get("fields");
  // Names and values are matched by position: the field at index i describes cell i of the single
  // row read.
  for (std::size_t i = 0; i < fields.Items().size(); ++i) {
    const std::string name = fields.Items()[i].Get("name").AsString();
    static const std::map<std::string, QString> Captions = {
        {"TOTALESCALAABATE", "Escala Abate"}, {"TOTALANIMAISABATE", "Animais Abate"}, {"TOTALDESOSSAS", "Desossas"},
        {"TOTALPROCESSADOS", "Processados"},  {"TOTALCAIXAS", "Caixas"},              {"TOTALMOVIMENTACOES", "Movimentações"}};
    // A field without a caption here is passed over; the others must show the server's value under
    // their caption. A null must appear as an empty text, not as 0, a string as it is, and a
    // number exactly as it is written in the answer.
    if (const auto caption = Captions.find(name); caption != Captions.end()) {
      SCOPED_TRACE(name);
      const TJsonValue& value = row.Items()[i];
      EXPECT_EQ(OnScreen<TDetailList>("lbxDetalhes").Value(caption->second).toStdString(), value.IsNull() ? ""
                                                                                           : value.IsString()
                                                                                               ? value.AsString()
                                                                                               : value.NumberText());
    }
  }
  EXPECT_EQ(OnScreen<TDetailList>("lbxDetalhes").Value("Coleta").toStdString(), date);
  QStringList actions;
  // The labels are gathered from the children of the bottom menu, so a missing, added or reordered
  // action makes the comparison fail.
  for (auto* action : OnScreen("lbxMenuBottom").findChildren<TListRow*>()) actions << action->TextLabel()->text();
  EXPECT_EQ(actions, QStringList({"Reprocessar Coleta", "Ver inconsistências da coleta", "Enviar Pacote",
                                  "Log de erros no envio"}));
  SaveScreen(Window(), "pending-details");

  SendAndWait(screen, date);
  EXPECT_EQ(OnScreen<QLabel>("lbHeaderEnviar").text().toStdString(), "Envio " + date);
  const auto lines = Lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& [text, colour] : lines) {
    SCOPED_TRACE(text);
    EXPECT_EQ(colour, QColor(Qt::black));
    // Characters 2 and 5 are the colons of the time and 8 to 10 the separator. From "14:05:09 -
    // text" this takes ":", ":" and " - ", which join to ":: - ".
    EXPECT_EQ(text.substr(2, 1) + text.substr(5, 1) + text.substr(8, 3), ":: - ") << "each line starts HH:MM:SS - ";
  }
  EXPECT_TRUE(OnScreen<TListRow>("actEnviarConcluido").isVisible());
  EXPECT_FALSE(OnScreen<QLabel>("lblSimulacao").isVisible()) << "a real send is no dry run";
  EXPECT_FALSE(OnScreen("recShowInfo").isVisible());
  EXPECT_FALSE(OnScreen<TListRow>("lixEnviarPacote").isEnabled()) << "a confirmed send disables its item";
  // The accepted elements are added up over the six resources, as one package need not hold
  // something for each of them. Just the sum has to be above zero.
  int accepted = 0;
  for (const char* resource : {"escalas", "animais", "desossas", "processados", "caixas", "movimentacoes"})
    accepted += FSandbox->AcceptedCount(resource);
  EXPECT_GT(accepted, 0) << "the service received the package";
  SaveScreen(Window(), "send-done");

  // "Concluído": the list again, without the package sent.
  QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbMain"); }));
  WaitForLoads(screen);
  EXPECT_FALSE(PendingDates().contains(QString::fromStdString(date)));

  // Back on the main page the indicators count one pending package less; the package is
  // among the sent ones.
  const QString pendingBefore = Named<QLabel>("txtEnviosPendentes").text();
  // The label was read while the screen was still open, so it holds the count from before the
  // return to the main page. With 5 shown then, 4 must be shown once the indicators are in again.
  QTest::mouseClick(&OnScreen<QToolButton>("actCLoseForm"), Qt::LeftButton);
  WaitForIndicators();
  EXPECT_EQ(Named<QLabel>("txtEnviosPendentes").text().toInt(), pendingBefore.toInt() - 1);
  QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesEnviados"), Qt::LeftButton);
  auto* sent = dynamic_cast<TFormPacotesEnviados*>(Window().ActiveForm());
  ASSERT_NE(sent, nullptr);
  // The wait is written out because WaitForLoads takes the pending-packages screen and this is
  // another type.
  ASSERT_TRUE(WaitServingEvents([&] { return sent->Overlay() == nullptr && OnScreen<TToolBar>("tbaMain").isEnabled(); },
                                std::chrono::seconds(60)));
  EXPECT_TRUE(ListedDates(OnScreen<TPackageList>("lviPacotesEnviados")).contains(QString::fromStdString(date)));
}

// One refused element must leave the package pending, put its message in the send log, and not
// stand in the way of a later send.
TEST_P(FormPacotesPendentesTest, ARefusedElementIsRedAndListedInTheSendLog) {
  // The first element posted to processados is answered with status 400 and two messages. The
  // first of them is the text looked for in the send log below.
  StartSandbox({R"(stage=processados;element=1;status=400;body={"message":["processados[0]: recusado","nr_op: obrigatorio"]})"});
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  SendAndWait(screen, date);
  const auto lines = Lines();
  // One red line anywhere is enough: the send goes on reporting after a refusal, so the position
  // of the line is not fixed.
  bool red = false;
  for (const auto& [text, colour] : lines)
    if (colour == QColor(Qt::red)) red = true;
  EXPECT_TRUE(red) << "the refusal is shown in red";
  SaveScreen(Window(), "send-refused");

  QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
  WaitForLoads(screen);
  // A package with a refused element stays in the pending list, which is what lets it be opened
  // again.
  EXPECT_TRUE(PendingDates().contains(QString::fromStdString(date)));
  OpenDetailsOf(screen, date);
  QTest::mouseClick(&OnScreen<TListRow>("lixLogEnvio"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbLogEnvio"); }));
  WaitForLoads(screen);
  // The groups are read once they are visible; the end of the load alone is not taken as proof
  // that they are shown.
  ASSERT_TRUE(WaitServingEvents([&] { return OnScreen<TMessageGroups>("lviLogEnvio").isVisible(); }));
  EXPECT_EQ(OnScreen<QLabel>("lblLogEnvioBar").text().toStdString(), "Log de erros no envio - " + date);
  EXPECT_FALSE(OnScreen<TMessageGroups>("lviLogEnvio").Headers().isEmpty());
  EXPECT_FALSE(
      OnScreen<TMessageGroups>("lviLogEnvio").findItems("processados[0]: recusado", Qt::MatchContains).isEmpty());
  // An empty text means that no message box came up: the refusal is reported in the log, not in a
  // dialog.
  EXPECT_EQ(TakeMessage(Window()), "");
  SaveScreen(Window(), "send-log");

  // Sent again from the same screen (the service takes it now): the send asks for a token
  // of its own, as a window open for hours must.
  QTest::mouseClick(OnScreen<TToolBar>("tbaLogEnvio").findChild<QToolButton*>("actVoltarParaDetalhes"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbDetalhes"); }));
  WaitForLoads(screen);
  EXPECT_TRUE(OnScreen<TListRow>("lixEnviarPacote").isEnabled()) << "the details page enables the send again";
  SendAndWait(screen, date);
  // Two sends, two authentications: a count of 1 would mean that the second send had used the
  // first one's token again.
  EXPECT_EQ(FSandbox->ReceivedCount("autenticacao"), 2);
  QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
  WaitForLoads(screen);
  EXPECT_FALSE(PendingDates().contains(QString::fromStdString(date)));
}

TEST_P(FormPacotesPendentesTest, ASendThatCannotReachTheServiceSaysWhyAndFetchesNothing) {
  StartSandbox();
  // Replaces the fixture's settings with default ones, which hold no service address. The sandbox
  // still runs, so that its counters can prove that nothing arrived.
  SetApiSettings([] { return TTraceabilitySettings{}; });
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  SendAndWait(screen, date);
  const auto lines = Lines();
  // Exactly one line: the missing address is noticed before a line about receiving or sending data
  // is written.
  ASSERT_EQ(lines.size(), 1u);
  // The search starts at the separator after the time, which changes from run to run.
  EXPECT_NE(lines[0].first.find(" - O endereço do serviço de rastreabilidade não está definido: informe \"api_url\""),
            std::string::npos)
      << lines[0].first;
  EXPECT_EQ(FSandbox->ReceivedCount("autenticacao"), 0);
  QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
  WaitForLoads(screen);
  EXPECT_TRUE(PendingDates().contains(QString::fromStdString(date)));
}

// Here the log-on to the service itself is refused, so the send ends with an error. A 401 during a
// later stage is a different case, covered by the test of the send's progress.
TEST_P(FormPacotesPendentesTest, ASendThatEndsInAnErrorShowsItInRed) {
  StartSandbox({R"(stage=autenticacao;status=401;body={"message":["conta bloqueada"]})"});
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  SendAndWait(screen, date);
  const auto lines = Lines();
  ASSERT_FALSE(lines.empty());
  // Only the last line is judged, because the error is what ends the send; lines before it may be
  // ordinary ones.
  const auto& [text, colour] = lines.back();
  EXPECT_NE(text.find(" - Erro: "), std::string::npos) << text;
  EXPECT_EQ(colour, QColor(Qt::red)) << text;
  SaveScreen(Window(), "send-failed");
}

// Answers No first and Yes afterwards, so that the same click is seen both to do nothing and to
// start the work.
TEST_P(FormPacotesPendentesTest, ReprocessingAPackageReloadsItsTotals) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
  EXPECT_EQ(Answer(QMessageBox::No), "Deseja reprocessar o pacote de dados do dia " + date + "?");
  EXPECT_EQ(screen.ToastBackground(), nullptr) << "No: nothing is asked of the server";

  // Created after the details have loaded, so it counts from zero and the one load awaited is the
  // reading that follows the reprocessing.
  QSignalSpy loads(&screen, &TPackageScreen::LoadFinished);
  QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
  Answer(QMessageBox::Yes);
  // The toast comes with the server's answer to the reprocessing; the totals are awaited
  // separately after it.
  ASSERT_TRUE(WaitServingEvents([&] { return screen.ToastBackground() != nullptr; }, std::chrono::seconds(60)));
  EXPECT_EQ(screen.ToastBackground()->parentWidget(), &OnScreen("tbDetalhes"));
  ASSERT_TRUE(WaitServingEvents([&] { return loads.count() == 1; }, std::chrono::seconds(60))) << "the totals are read again";
  EXPECT_FALSE(OnScreen<TDetailList>("lbxDetalhes").Value("Último reprocessamento").isEmpty());
  EXPECT_EQ(TakeMessage(Window()), "");
}

// Stops a send half-way at a known point, inspects the page and the window there, then lets the
// send run to its end and checks its lines.
TEST_P(FormPacotesPendentesTest, TheSendPageShowsItsProgressAndTheWindowWaitsForIt) {
  // The first processed product is asked to come again a second later (a red notice line);
  // its second try waits at the service until the test lets it go.
  StartSandbox({"stage=processados;element=1;status=503;retry_after=1", "stage=processados;element=2;delay=120000",
                "stage=caixas;element=1;status=401"});
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  QTest::mouseClick(&OnScreen<TListRow>("lixEnviarPacote"), Qt::LeftButton);
  Answer(QMessageBox::Yes);
  // The first request is the one answered 503, the second is its repeat, now held by the delay.
  // From here the send stands still, so the checks below do not race with it.
  ASSERT_TRUE(WaitServingEvents([&] { return FSandbox->ReceivedCount("processados") >= 2; }, std::chrono::seconds(60)));
  // The sandbox's count can be ahead of what the page has drawn, so the line is waited for as
  // well.
  ASSERT_TRUE(WaitServingEvents([&] {
    const auto lines = Lines();
    return !lines.empty() && lines.back().second == QColor(Qt::red);
  })) << "the notice of the repeated post is the last line, in red";
  ASSERT_TRUE(WaitServingEvents([&] {
    return OnScreen<QLabel>("lblShowInfo").text().startsWith("Enviando pacote 1 de ");
  })) << OnScreen<QLabel>("lblShowInfo").text().toStdString();
  EXPECT_TRUE(OnScreen("recShowInfo").isVisible());
  EXPECT_TRUE(OnScreen<QLabel>("lblShowInfoProgress").text().endsWith("% Completo."));
  // The number before the percent sign gives the expected bar: "37% Completo." yields 37, and a
  // back bar 300 wide then needs a front bar of 300 * 37 / 100 = 111, rounded down where it does
  // not divide evenly.
  const int percent = OnScreen<QLabel>("lblShowInfoProgress").text().section('%', 0, 0).toInt();
  EXPECT_EQ(OnScreen("recShowInfoProgresBarFront").width(),
            OnScreen("recShowInfoProgresBarBack").width() * percent / 100);
  EXPECT_FALSE(OnScreen<TListRow>("actEnviarConcluido").isVisible());
  EXPECT_TRUE(Config().Enviando());
  // close() gives false when the window refuses. The refusal also puts up the toast checked next.
  EXPECT_FALSE(Window().close()) << "the window does not close while a package is sent";
  ASSERT_NE(Window().ToastBackground(), nullptr);
  EXPECT_EQ(Window().ToastBackground()->parentWidget(), &OnScreen("tbEnviar")) << "the toast shows over the send page";
  SaveScreen(Window(), "send-half-way");

  // The send is still held at this point, so its end cannot have been signalled before the spy
  // exists.
  QSignalSpy finished(&screen, &TFormPacotesPendentes::SendFinished);
  // Ends the 120-second delay now; without this the test would sit it out.
  FSandbox->CutDelaysShort();
  ASSERT_TRUE(WaitServingEvents([&] { return finished.count() == 1; }, std::chrono::seconds(120)));
  EXPECT_FALSE(Config().Enviando());

  // Each stage's result is on the stage's own line, not on the notices that came between
  // (the repeated post, the refused token).
  int stageLines = 0, notices = 0;
  for (const auto& [text, colour] : Lines()) {
    SCOPED_TRACE(text);
    // The time HH:MM:SS takes characters 0 to 7, so the text proper starts at 8. In "14:05:09 -
    // Recebendo ..." the match is at 8 and the line counts as a stage; a notice that merely
    // mentions such words further on does not.
    const bool stage = text.find(" - Enviando dados de ") == 8 || text.find(" - Recebendo ") == 8;
    if (stage) ++stageLines;
    if (stage) EXPECT_TRUE(text.ends_with(" [Ok]"));
    else EXPECT_EQ(text.find("[Ok]"), std::string::npos) << "a notice keeps its own text";
    if (!stage && colour == QColor(Qt::red)) ++notices;
  }
  EXPECT_GT(stageLines, 6);
  // At least two red notices are due: one for the post answered 503 and one for the token refused
  // at caixas.
  EXPECT_GE(notices, 2);
}

// Processes two dates from the date page, one the server already has and one it does not. Both end
// in a toast, but only the new one may reload the list.
TEST_P(FormPacotesPendentesTest, ProcessingADateFromTheMenu) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes(TOpenAt::DatePage);
  EXPECT_EQ(OnScreen<QStackedWidget>("TabControlClient").currentWidget(), &OnScreen("tbProcessarData"));
  EXPECT_EQ(OnScreen<QDateEdit>("dteProcessarData").date(), QDate::currentDate());
  EXPECT_FALSE(PendingDates().isEmpty()) << "the list is loaded behind the date page";
  SaveScreen(Window(), "process-date");

  struct TCase {
    const char* Name;
    QDate Day;
    bool Reloads;
  };
  // Taken from the server's own pending list, so it is certain to be a date already there,
  // whatever the seed data holds.
  const QDate known = QDate::fromString(QString::fromStdString(ServerPending().front().second), "dd/MM/yyyy");
  const TCase cases[] = {
      {"a date the server has: refused, nothing reloaded", known, false},
      {"a new date: built, the list reloaded", QDate(2024, 3, 16), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OnScreen<QDateEdit>("dteProcessarData").setDate(c.Day);
    // A new spy for each case, so that a load from the case before is not counted.
    QSignalSpy loads(&screen, &TPackageScreen::LoadFinished);
    QTest::mouseClick(&OnScreen<TListRow>("actDoProcessarData"), Qt::LeftButton);
    EXPECT_EQ(Answer(QMessageBox::Yes),
              "Deseja processar o pacote de dados do dia " + c.Day.toString("dd/MM/yyyy").toStdString() + "?");
    ASSERT_TRUE(WaitServingEvents([&] { return screen.ToastBackground() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_FALSE(screen.ToastBackground()->findChild<QLabel*>("ToastLabel")->text().isEmpty());
    // Both branches run after the toast has appeared, that is, after the server has answered. A
    // count of zero for the refused date is therefore not just the state before the answer.
    if (c.Reloads) {
      ASSERT_TRUE(WaitServingEvents([&] { return loads.count() == 1; }, std::chrono::seconds(60)));
      EXPECT_TRUE(PendingDates().contains(c.Day.toString("dd/MM/yyyy")));
    } else {
      SaveScreen(Window(), "process-date-refused");
      EXPECT_EQ(loads.count(), 0);
    }
    // The toast must be gone before the next case starts, or that case would take this one for its
    // own.
    ASSERT_TRUE(WaitServingEvents([&] { return screen.ToastBackground() == nullptr; }));
    EXPECT_EQ(TakeMessage(Window()), "");
  }
}

// Checks that the second switch depends on the first, then sends with both on: files are written,
// the service receives nothing and the package stays pending.
TEST_P(FormPacotesPendentesTest, DryRunSwitchesWriteTheFilesAndSendNothing) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes();
  const std::string date = ServerPending().back().second;
  OpenDetailsOf(screen, date);
  // The row of the second switch is disabled while no files are to be written.
  EXPECT_FALSE(OnScreen("layNotSend").isEnabled());
  QTest::mouseClick(&OnScreen<TSwitch>("SwitchWriteJson"), Qt::LeftButton);
  EXPECT_TRUE(OnScreen("layNotSend").isEnabled());
  QTest::mouseClick(&OnScreen<TSwitch>("SwitchNotSend"), Qt::LeftButton);
  // Off again: "NÃO enviar" goes off with it and cannot be chosen alone.
  QTest::mouseClick(&OnScreen<TSwitch>("SwitchWriteJson"), Qt::LeftButton);
  EXPECT_FALSE(OnScreen<TSwitch>("SwitchNotSend").isChecked());
  EXPECT_FALSE(OnScreen("layNotSend").isEnabled());
  // Both are switched on again, as switching the first off has cleared the second.
  QTest::mouseClick(&OnScreen<TSwitch>("SwitchWriteJson"), Qt::LeftButton);
  QTest::mouseClick(&OnScreen<TSwitch>("SwitchNotSend"), Qt::LeftButton);

  SendAndWait(screen, date);
  EXPECT_TRUE(OnScreen<QLabel>("lblSimulacao").isVisible()) << "the send page says it is a dry run";
  SaveScreen(Window(), "send-dry-run");
  // The count is of requests received, not accepted, so even a refused one would show up here.
  EXPECT_EQ(FSandbox->ReceivedCount("escalas"), 0) << "nothing reaches the service";
  std::size_t files = 0;
  // Walks the whole tree below "json" and counts regular files, so the check does not depend on
  // how the directories are arranged.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(JsonRoot() / "json"))
    if (entry.is_regular_file()) ++files;
  EXPECT_GT(files, 0u);
  QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
  WaitForLoads(screen);
  EXPECT_TRUE(PendingDates().contains(QString::fromStdString(date))) << "still pending";
}

// Opens the last package, goes back and refreshes. The last one is used because the first becomes
// current after a first load anyway, and would pass even if the choice were lost.
TEST_P(FormPacotesPendentesTest, ARefreshKeepsTheChosenPackageWhileItIsListed) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes();
  const auto pending = ServerPending();
  OpenDetailsOf(screen, pending.back().second);
  QTest::mouseClick(OnScreen<TToolBar>("tbaDetalhes").findChild<QToolButton*>("actDetalhesVoltar"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbMain"); }));
  QTest::mouseClick(&OnScreen<QToolButton>("actRefresh"), Qt::LeftButton);
  WaitForLoads(screen);
  EXPECT_EQ(screen.CurrentPackageId(), pending.back().first);
}

TEST_P(FormPacotesPendentesTest, ACompanyWithoutPendingPackagesSeesItOverTheDatePage) {
  StartSandbox();
  // A login of another company, 777, which has no pending packages. It must be added to the ERP
  // data before the log-on below.
  const erp::TErpLogin other = test::UniqueLogin("semapuracao", 777);
  Erp().AddLogin(other);
  ChooseTestServer();
  // The steps of OpenPendentes are repeated here because that helper logs on as the seed user.
  ASSERT_TRUE(LogIn(other.Email, other.Password));
  WaitForIndicators();
  EXPECT_EQ(TakeMessage(Window()), "");
  QTest::mouseClick(&Named<QToolButton>("sbtMenu"), Qt::LeftButton);
  QTest::mouseClick(Named("recMenu").findChild<QToolButton*>("btnProcessarData"), Qt::LeftButton);
  auto* screen = dynamic_cast<TFormPacotesPendentes*>(Window().ActiveForm());
  ASSERT_NE(screen, nullptr);
  // The message arrives when the list's load ends, so it is waited for. It must leave the date
  // page in front, where a new date can still be processed.
  ASSERT_TRUE(WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_EQ(TakeMessage(Window()), "Não há registros a serem exibidos" + ErrorFooter);
  EXPECT_EQ(OnScreen<QStackedWidget>("TabControlClient").currentWidget(), &OnScreen("tbProcessarData"));
  EXPECT_EQ(OnScreen<TPackageList>("lviPacotesPendentes").ShownCount(), 0);
  // Choosing in an empty list does nothing.
  screen->OpenDetalhes(0);
  // Gives a page change that the call might have queued the chance to happen before the page is
  // checked.
  QApplication::processEvents();
  EXPECT_EQ(OnScreen<QStackedWidget>("TabControlClient").currentWidget(), &OnScreen("tbProcessarData"));
}

TEST_P(FormPacotesPendentesTest, APlantsDayOnADesktopWithoutACredentialStore) {
  // No Secret Service, no KWallet: the desktop's store cannot be reached.
  const TScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (FSandboxDir.Path() / "no-bus").string());
  const auto keychain = NewKeychainCredentialStore();
  // The window opened by SetUp is replaced, because the credential store is passed in when a
  // window is opened.
  CloseWindow();
  OpenWindow(keychain.get());
  // An idle connection is kept for one second, which keeps the wait between the two sends below
  // short.
  StartSandbox({}, std::chrono::seconds(1));

  ChooseTestServer();
  // Asks for the password to be saved, which is what brings the unreachable store into play. The
  // log-on must succeed all the same.
  ASSERT_TRUE(LogIn(Erp().Login().Email, Erp().Login().Password, TSavePassword::Yes));
  EXPECT_EQ(ShownMessageBox(Window()), nullptr) << "the login opens no dialog";
  EXPECT_TRUE(Window().CredentialStoreUnavailable());
  EXPECT_FALSE(Named<QCheckBox>("chkSalvarSenha").isEnabled());
  EXPECT_FALSE(Named<QCheckBox>("chkSalvarSenha").isChecked());
  EXPECT_TRUE(Named<QLabel>("lblSalvarSenhaAviso").text().startsWith("A senha não pode ser salva"));
  WaitForIndicators();

  QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesPendentes"), Qt::LeftButton);
  auto* screen = dynamic_cast<TFormPacotesPendentes*>(Window().ActiveForm());
  ASSERT_NE(screen, nullptr);
  WaitForLoads(*screen);
  const auto pending = ServerPending();
  ASSERT_GE(pending.size(), 2u);
  // Two different packages in one session: the second send starts after the service has dropped
  // the connection used by the first.
  for (const std::string& date : {pending.back().second, pending.front().second}) {
    SCOPED_TRACE(date);
    OpenDetailsOf(*screen, date);
    SendAndWait(*screen, date);
    for (const auto& [text, colour] : Lines()) {
      SCOPED_TRACE(text);
      // Black lines throughout mean that the dropped connection caused no error or notice the user
      // would see.
      EXPECT_EQ(colour, QColor(Qt::black));
    }
    EXPECT_TRUE(OnScreen<TListRow>("actEnviarConcluido").isVisible());
    QTest::mouseClick(&OnScreen<TListRow>("actEnviarConcluido"), Qt::LeftButton);
    WaitForLoads(*screen);
    // The send's lines are collected after the return to the list, to be printed if the package is
    // still pending.
    std::string shown;
    for (const auto& line : Lines()) shown += line.first + "\n";
    EXPECT_FALSE(PendingDates().contains(QString::fromStdString(date))) << shown;
    // The next package goes out after the service has dropped the connection left idle.
    WaitPastTheSandboxKeepAlive();
  }
  EXPECT_EQ(ShownMessageBox(Window()), nullptr);

  // The next start: the user name is back, no dialog, and the keys typed reach the password
  // field.
  ASSERT_TRUE(Window().close());
  // The work left over from closing must have ended before the window is destroyed and another one
  // opened.
  ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
  CloseWindow();
  OpenWindow(keychain.get());
  QApplication::processEvents();
  EXPECT_EQ(ShownMessageBox(Window()), nullptr) << "nothing modal before the window";
  EXPECT_FALSE(Named<QCheckBox>("chkSalvarSenha").isEnabled());
  // isVisibleTo asks whether the label would show once the login page does, so the answer does not
  // depend on the state of the window around it.
  EXPECT_TRUE(Named<QLabel>("lblSalvarSenhaAviso").isVisibleTo(&Named("tbLogin")));
  SaveScreen(Window(), "login-without-credential-store");
  // With the user name filled in, the focus must already be on the password. The keys below go to
  // whichever widget has the focus, as real typing would.
  ASSERT_EQ(QApplication::focusWidget(), &Named<QLineEdit>("edtPassword"));
  QSignalSpy finished(&Window(), &TFormMenu::LoginFinished);
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(Erp().Login().Password));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(finished.wait(60000));
  // The first argument of the first signal received tells whether the log-on succeeded.
  EXPECT_TRUE(finished.front().front().toBool());
  EXPECT_EQ(ShownMessageBox(Window()), nullptr);
  WaitForIndicators();
}

// Freezes the screen in its loading state by holding back the server's answers, so that the
// overlay can be measured without depending on timing.
TEST_P(FormPacotesPendentesTest, LoadingLooksRightOnASlowLink) {
  StartSandbox();
  // The window is connected through the relay, while Server() still speaks for the server itself.
  // The log-on happens before the first Stall, so it is not held back.
  TStallingRelay relay(Server().Port());
  LogOnAt(relay.Port());

  // The first open: the list's answer is held back.
  relay.Stall();
  QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesPendentes"), Qt::LeftButton);
  auto* opened = dynamic_cast<TFormPacotesPendentes*>(Window().ActiveForm());
  ASSERT_NE(opened, nullptr);
  TFormPacotesPendentes& screen = *opened;
  // One held answer means that the request has reached the server and been answered, and that the
  // screen is now waiting for it.
  ASSERT_TRUE(WaitServingEvents([&] { return relay.HeldAnswers() == 1; }));
  EXPECT_FALSE(OnScreen<TPackageList>("lviPacotesPendentes").isVisible());
  ExpectOverlayPlaced(screen, &OnScreen("tbMain"), "loading-first-open");
  relay.Release();
  WaitForLoads(screen);
  // Kept as the reference for the refresh: the toolbar must be in this place both while the
  // overlay shows and after it has gone.
  const QRect toolbar = OnScreen<TToolBar>("tbaMain").geometry();

  // A refresh: the same overlay, the toolbar where it was.
  relay.Stall();
  QTest::mouseClick(&OnScreen<QToolButton>("actRefresh"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return relay.HeldAnswers() == 1; }));
  ExpectOverlayPlaced(screen, &OnScreen("tbMain"), "loading-refresh");
  EXPECT_EQ(OnScreen<TToolBar>("tbaMain").geometry(), toolbar);
  relay.Release();
  WaitForLoads(screen);
  EXPECT_EQ(OnScreen<TToolBar>("tbaMain").geometry(), toolbar);

  // Reprocessing a package: its spinner over the details page.
  OpenDetailsOf(screen, ServerPending().back().second);
  // Stalled only after the details have loaded, so the next answer held is the one to the
  // reprocessing.
  relay.Stall();
  QSignalSpy loads(&screen, &TPackageScreen::LoadFinished);
  QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
  Answer(QMessageBox::Yes);
  // Both are awaited together, as the held answer says nothing yet about the overlay being on the
  // page.
  ASSERT_TRUE(WaitServingEvents([&] { return relay.HeldAnswers() == 1 && screen.Overlay() != nullptr; }));
  ExpectOverlayPlaced(screen, &OnScreen("tbDetalhes"), "loading-reprocess");
  relay.Release();
  // Releasing the relay lets the reprocessing finish, and the reading of the totals that follows
  // it as well.
  ASSERT_TRUE(WaitServingEvents([&] { return loads.count() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(TakeMessage(Window()), "");
}

// Closes the window against a frozen server in three situations: idle, with a list load waiting,
// and with such a load but a server that answers again afterwards.
TEST_P(FormPacotesPendentesTest, ClosingWhileTheServerIsFrozenDoesNotHoldTheWindow) {
  StartSandbox();
  TStallingRelay relay(Server().Port());
  LogOnAt(relay.Port());

  // A server that stops answering: the window closes at once, and the session's end gives
  // up after its short wait.
  relay.Stall();
  ASSERT_TRUE(Window().close());
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30))) << "the session's end waits only a short time";
  // An empty host is the sign of a confirmed end, as the last check of this test shows; here it
  // must still be set.
  EXPECT_EQ(Module().ConnectionSettings().Host, "127.0.0.1") << "no answer: the session was not confirmed ended";
  // The relay has to pass answers again before the next log-on, which goes through it too.
  relay.Release();

  // A list load still waiting on the server when the window closes holds up neither the
  // window nor the session's end, which goes on a connection of its own, nor the process:
  // the load is ended at once, not at its read time-out (120 s).
  const auto closeWhileAListLoads = [&] {
    // A closed window is not used again: each run opens a new one and logs on before stalling the
    // relay.
    CloseWindow();
    OpenWindow();
    LogOnAt(relay.Port());
    relay.Stall();
    QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesPendentes"), Qt::LeftButton);
    // The first held answer belongs to the list load, so the window is closed while that load is
    // certainly waiting. The second, awaited after the close, belongs to the session's end.
    ASSERT_TRUE(WaitServingEvents([&] { return relay.HeldAnswers() == 1; }));
    ASSERT_TRUE(Window().close());
    EXPECT_FALSE(Window().isVisible());
    EXPECT_TRUE(WaitServingEvents([&] { return relay.HeldAnswers() == 2; })) << "the session's end reached the server";
  };
  closeWhileAListLoads();
  // The relay is released after this check, not before it, so the workers must give up by
  // themselves.
  EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30))) << "every worker ends while the server is still frozen";
  relay.Release();

  // With a server that answers, the session's end is confirmed although a load was ended.
  closeWhileAListLoads();
  // Now the answer to the session's end gets through, and the host is cleared as the confirmation.
  relay.Release();
  EXPECT_TRUE(WaitServingEvents([&] { return Module().ConnectionSettings().Host.empty(); }, std::chrono::seconds(30)));
}

// Goes from the log-on to the date page by keyboard, with the mouse used just for the clicks
// inside the date edit. Keys are sent to the widget that has the focus at that moment, so focus
// lost or left in the wrong place makes a later step fail.
TEST_P(FormPacotesPendentesTest, TheKeyboardReachesTheMenuTheListsAndTheActions) {
  StartSandbox();
  ChooseTestServer();
  // The keys go to the control with the focus, or to the window when none has it.
  const auto focused = [this]() -> QWidget* {
    return QApplication::focusWidget() ? QApplication::focusWidget() : &Window();
  };
  // Presses Tab until the control has the focus (at most 20 times).
  const auto tabTo = [&](QWidget* control) {
    // The focus is looked up again for every key, as each Tab moves it. The limit of 20 ends the
    // loop if the control cannot be reached, and the result is then false.
    for (int i = 0; i < 20 && focused() != control; ++i) QTest::keyClick(focused(), Qt::Key_Tab);
    return focused() == control;
  };
  Named<QLineEdit>("edtUsername").setFocus();
  QTest::keyClicks(focused(), QString::fromStdString(Erp().Login().Email));
  // Tab must lead from the user name straight to the password, or the password would be typed
  // elsewhere and the log-on would fail.
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClicks(focused(), QString::fromStdString(Erp().Login().Password));
  QSignalSpy loggedOn(&Window(), &TFormMenu::LoginFinished);
  QTest::keyClick(focused(), Qt::Key_Return);
  ASSERT_TRUE(loggedOn.wait(60000));
  WaitForIndicators();

  // The menu: its rows with Tab and the arrows; the drawer opens with its first item focused.
  ASSERT_TRUE(tabTo(&Named<TListRow>("lbiMenuPacotesPendentes")));
  QTest::keyClick(focused(), Qt::Key_Down);
  EXPECT_EQ(focused(), &Named<TListRow>("lbiMenuPacotesEnviados"));
  QTest::keyClick(focused(), Qt::Key_Up);
  EXPECT_EQ(focused(), &Named<TListRow>("lbiMenuPacotesPendentes"));
  SaveScreen(Window(), "main-keyboard");
  ASSERT_TRUE(tabTo(&Named<QToolButton>("sbtMenu")));
  QTest::keyClick(focused(), Qt::Key_Space);
  ASSERT_TRUE(Named("recMenu").isVisible());
  EXPECT_TRUE(Named("recMenu").isAncestorOf(focused())) << "the drawer's first item has the focus";
  // From inside the open drawer, Tab must be able to come back to the button that opened it; Space
  // then closes the drawer.
  ASSERT_TRUE(tabTo(&Named<QToolButton>("sbtMenu")));
  QTest::keyClick(focused(), Qt::Key_Space);
  EXPECT_FALSE(Named("recMenu").isVisible());

  // Enter on a menu row opens its screen; once the list is in, the keys go on there.
  ASSERT_TRUE(tabTo(&Named<TListRow>("lbiMenuPacotesPendentes")));
  QTest::keyClick(focused(), Qt::Key_Return);
  auto* opened = dynamic_cast<TFormPacotesPendentes*>(Window().ActiveForm());
  ASSERT_NE(opened, nullptr);
  TFormPacotesPendentes& screen = *opened;
  WaitForLoads(screen);
  ASSERT_TRUE(OnScreen("tbMain").isAncestorOf(focused())) << "the focus is on the list's page";

  // A package chosen with the arrows and Enter; its actions with Tab and the arrows.
  ASSERT_TRUE(tabTo(OnScreen<TPackageList>("lviPacotesPendentes").View));
  QTest::keyClick(focused(), Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Down);
  SaveScreen(Window(), "pending-list-keyboard");
  // The chosen date is read from the view instead of being worked out from the two key presses,
  // and the details page is compared with it.
  const QString chosen = OnScreen<TPackageList>("lviPacotesPendentes").View->currentIndex().data().toString();
  EXPECT_FALSE(chosen.isEmpty());
  QTest::keyClick(focused(), Qt::Key_Return);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbDetalhes"); }));
  WaitForLoads(screen);
  EXPECT_EQ(OnScreen<QLabel>("lbHeaderDetalhes").text(), "Pacote " + chosen);
  ASSERT_TRUE(tabTo(&OnScreen<TSwitch>("SwitchWriteJson")));
  QTest::keyClick(focused(), Qt::Key_Space);
  EXPECT_TRUE(OnScreen<TSwitch>("SwitchWriteJson").isChecked());
  ASSERT_TRUE(tabTo(&OnScreen<TListRow>("lixInconsistencias")));
  // The arrow moves to the next action in the list, from the inconsistencies to the send.
  QTest::keyClick(focused(), Qt::Key_Down);
  EXPECT_EQ(focused(), &OnScreen<TListRow>("lixEnviarPacote"));
  SaveScreen(Window(), "pending-details-keyboard");
  QTest::keyClick(focused(), Qt::Key_Return);
  QMessageBox* question = nullptr;
  // The pointer is assigned inside the condition, so the box that ended the wait is the one used
  // below.
  ASSERT_TRUE(WaitServingEvents([&] { return (question = ShownMessageBox(Window(), "ConfirmDialog")) != nullptr; }));
  EXPECT_EQ(question->text(), "Deseja enviar o pacote de dados do dia " + chosen + " ?");
  question->button(QMessageBox::No)->click();
  QApplication::processEvents();
  EXPECT_EQ(FSandbox->ReceivedCount("autenticacao"), 0) << "No sends nothing";
  Window().activateWindow();  // as the desktop does once the question has gone
  // While the window is not active, Qt may report no focus widget, and the following keys would go
  // to the window instead of a control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));

  // Back to the list, "+" to the date page: the date edit takes a date typed in digits
  // after a click anywhere in it (here in the year), and a part clicked again.
  ASSERT_TRUE(tabTo(OnScreen<TToolBar>("tbaDetalhes").findChild<QToolButton*>("actDetalhesVoltar")));
  QTest::keyClick(focused(), Qt::Key_Space);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbMain"); }));
  ASSERT_TRUE(tabTo(&OnScreen<QToolButton>("actProcessarData")));
  QTest::keyClick(focused(), Qt::Key_Space);
  ASSERT_TRUE(WaitServingEvents([&] { return ScreenShows("tbProcessarData"); }));
  QLineEdit* dateText = OnScreen<QDateEdit>("dteProcessarData").findChild<QLineEdit*>();
  ASSERT_NE(dateText, nullptr);
  // The click point is as far right as "16/03/20" is wide, so for a date like 16/03/2024 it falls
  // between the second and third digits of the year, half-way down the field.
  const QPoint year(dateText->fontMetrics().horizontalAdvance("16/03/20"), dateText->height() / 2);
  QTest::mouseClick(dateText, Qt::LeftButton, {}, year);
  QApplication::processEvents();
  // Eight digits without separators must fill day, month and year in turn: 16, 03, 2024. This
  // works only if the click in the year still leaves the typing to begin at the day.
  QTest::keyClicks(focused(), "16032024");
  EXPECT_EQ(OnScreen<QDateEdit>("dteProcessarData").date(), QDate(2024, 3, 16));
  QTest::mouseClick(dateText, Qt::LeftButton, {}, year);
  QApplication::processEvents();
  // After a second click in the same place the four digits replace the year alone: day 16 and
  // month 3 stay, and 2024 becomes 2023.
  QTest::keyClicks(focused(), "2023");
  EXPECT_EQ(OnScreen<QDateEdit>("dteProcessarData").date(), QDate(2023, 3, 16));
  SaveScreen(Window(), "process-date-typed");
}

TEST_P(FormPacotesPendentesTest, AFailedLoadLeavesNoRowsOfTheLastOne) {
  StartSandbox();
  TFormPacotesPendentes& screen = OpenPendentes();
  // Rows must be there first, or an empty list after the failure would prove nothing.
  ASSERT_GT(OnScreen<TPackageList>("lviPacotesPendentes").ShownCount(), 0);
  // The open connection is dropped and the server stopped, so the refresh can neither use the old
  // connection nor make a new one.
  DropConnection();
  StopServer();
  QTest::mouseClick(&OnScreen<QToolButton>("actRefresh"), Qt::LeftButton);
  ASSERT_TRUE(WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_FALSE(TakeMessage(Window()).empty());
  WaitForLoads(screen);
  EXPECT_EQ(OnScreen<TPackageList>("lviPacotesPendentes").ShownCount(), 0)
      << "no row of the list before stays to be chosen";
  // An id of 0 means that no package is current, so the details of a row that has gone cannot be
  // opened.
  EXPECT_EQ(screen.CurrentPackageId(), 0);
}

// Runs every test above once for each engine in AllEngines; EngineParamName gives the runs their
// names.
INSTANTIATE_TEST_SUITE_P(Engines, FormPacotesPendentesTest, test::AllEngines, test::EngineParamName);

}  // namespace
}  // namespace korvane
