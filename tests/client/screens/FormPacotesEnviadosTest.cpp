// The sent-packages screen in the main window against a real server: the company's sent
// packages, a package's totals, the search box, the back buttons, reprocessing a package,
// the current package across refreshes, a company without sent packages, the screen going
// while its list loads, and a year of packages in the list.

#include "WindowTestSupport.h"

#include "client/screens/Form.PacotesEnviados.h"
#include "platform/data/DataSetList.h"
#include "platform/data/FieldValue.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QToolButton>

#include <chrono>
#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::SaveScreen;
using test::ErrorFooter;
using test::ShownMessageBox;
using test::TakeMessage;


// A row of the list as the user sees it.
struct TShownRow {
  // The package's key, a double as in the list model; the tests use it to match a row with the
  // server's data.
  double Id = 0;
  std::string Date;
  // The send text, such as "Enviado em" followed by date and time.
  std::string TopRight;
  // Tells whether the package was reprocessed: "Reprocessado: sim" or "Reprocessado: não".
  std::string BottomRight;
};

// Reads the rows from the view's model, not from the painted widget. Rows filtered out by the
// search are absent from that model, so the result is what the user could scroll to, in the order
// shown.
std::vector<TShownRow> ShownRows(const TPackageList& list) {
  std::vector<TShownRow> rows;
  const QAbstractItemModel* model = list.View->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    // The date is the item's ordinary display text; the key and the two texts at the right come
    // through roles of their own.
    rows.push_back({index.data(TPackageListModel::IdRole).toDouble(), index.data().toString().toStdString(),
                    index.data(TPackageListModel::TopRightRole).toString().toStdString(),
                    index.data(TPackageListModel::BottomRightRole).toString().toStdString()});
  }
  return rows;
}

std::vector<double> ShownIds(const TPackageList& list) {
  std::vector<double> ids;
  for (const TShownRow& row : ShownRows(list)) ids.push_back(row.Id);
  return ids;
}

// Removes white space at both ends, since the server's text column is compared with a text built
// here that has none.
std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

class FormPacotesEnviadosTest : public test::TWindowTest {
protected:
  // The first data set of the server's answer to a catalogue method for that key.
  TDataSet ServerData(const std::string& method, double key) {
    // The key travels as text, in the form FormatDouble gives it.
    const test::TServerReply reply = Server().Call(method, {FormatDouble(key)});
    // An expectation, because GoogleTest's fatal assertions can be used only in functions that
    // return void. The body is printed to show the server's own error.
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return TDataSetList::FromJson(reply.Result()).First();
  }
  TDataSet SentPackages() { return ServerData("PacotesEnviados", Config().EmpresaID()); }

  // Runs a statement on the ERP with the package's key as :id.
  void ChangePackage(const std::string& sql, double id) {
    // Goes straight to the database, past the application server, so the screen knows nothing of
    // the change until it asks again. Keys are doubles in the client and are bound as integers
    // here.
    Erp().Admin()->Execute(sql, {{"id", static_cast<std::int64_t>(id)}});
  }

  // A load has ended for the user only when all three hold: no overlay, the list visible and the
  // toolbar enabled again. Clicking earlier could hit a control that is still locked.
  bool ListShown(TFormPacotesEnviados& screen) {
    return !screen.Overlay() && OnScreen<TPackageList>("lviPacotesEnviados").isVisible() &&
           OnScreen<TToolBar>("tbaMain").isEnabled();
  }

  // Opens the screen from the main page and waits for its list; null when it did not open.
  TFormPacotesEnviados* OpenScreen() {
    QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesEnviados"), Qt::LeftButton);
    // Gives null both when no screen is open and when a different one is, so one check covers the
    // two.
    auto* screen = dynamic_cast<TFormPacotesEnviados*>(Window().ActiveForm());
    if (!screen) {
      ADD_FAILURE() << "the sent-packages screen did not open";
      return nullptr;
    }
    if (!test::WaitServingEvents([&] { return ListShown(*screen); }, 60s)) {
      ADD_FAILURE() << "the list did not load";
      return nullptr;
    }
    return screen;
  }
  // Waits for the indicators between login and click, so the refresh of the main page is not still
  // running when the screen opens. Returns null on any failure, already reported, and callers stop
  // on it.
  TFormPacotesEnviados* LogInAndOpen() {
    if (!LogInAsSeedUser()) {
      ADD_FAILURE() << "the login failed";
      return nullptr;
    }
    WaitForIndicators();
    return OpenScreen();
  }

  // Runs the action and waits for the screen's next load to end (and its overlay to go).
  template <class TAction>
  bool AfterLoad(TFormPacotesEnviados& screen, TAction action) {
    // Watches the signal before the action runs, so a load that ends quickly is still counted.
    QSignalSpy finished(&screen, &TPackageScreen::LoadFinished);
    action();
    // False after 60 seconds without a finished load. An action that starts no load therefore
    // fails here, which is why callers assert the result.
    return test::WaitServingEvents([&] { return finished.count() > 0 && !screen.Overlay(); }, 60s);
  }

  // Clicks the shown row as the user does.
  void ClickRow(int row) {
    QListView* view = OnScreen<TPackageList>("lviPacotesEnviados").View;
    // The rectangle is in viewport coordinates, so the click below goes to the viewport, not to
    // the view. It is invalid for a row that does not exist.
    const QRect box = view->visualRect(view->model()->index(row, 0));
    // Leaves only this function: the calling test goes on and fails at its own next check.
    ASSERT_TRUE(box.isValid()) << "row " << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
  }
  void Click(const char* button) { QTest::mouseClick(&OnScreen<QToolButton>(button), Qt::LeftButton); }
  QWidget* Page() { return OnScreen<QStackedWidget>("TabControlClient").currentWidget(); }
  // An empty text stands for no toast or no label, so a comparison fails with a readable message
  // instead of a null dereference.
  static QString ToastText(TFormPacotesEnviados& screen) {
    QWidget* toast = screen.ToastBackground();
    auto* label = toast ? toast->findChild<QLabel*>("ToastLabel") : nullptr;
    return label ? label->text() : QString();
  }
};

// Compares the list and every detail page with direct server calls, row by row, so no figure of
// the seed is written here. The last part checks that leaving the screen refreshes the main page
// once.
TEST_P(FormPacotesEnviadosTest, ListsEverySentPackageAndShowsEachOnesTotals) {
  TFormPacotesEnviados* screen = LogInAndOpen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Page(), &OnScreen("tbMain"));
  EXPECT_EQ(CurrentPage(), &Named("tbContainer"));
  EXPECT_EQ(TakeMessage(Window()), "");

  const TDataSet sent = SentPackages();
  ASSERT_GE(sent.RowCount(), 2u) << "the demo seed sends the oldest days";
  const std::vector<TShownRow> rows = ShownRows(OnScreen<TPackageList>("lviPacotesEnviados"));
  // Must be equal before the loop, which indexes both by the same row and so also fixes the order
  // of the list.
  ASSERT_EQ(rows.size(), sent.RowCount());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(rows[r].Id, ValueToDouble(sent.Value(r, "ID_TB_APURACAO")));
    EXPECT_EQ(rows[r].Date, ValueToDateTime(sent.Value(r, "DATA_APURACAO")).ToDateText());
    EXPECT_EQ(rows[r].TopRight, "Enviado em " + ValueToDateTime(sent.Value(r, "DATA_ENVIO")).ToDateTimeText());
    // The server sends the send date and a ready text in two columns; the shown text has to agree
    // with both.
    EXPECT_EQ(rows[r].TopRight, Trimmed(ValueToText(sent.Value(r, "TXTENVIADO"))));
    EXPECT_EQ(rows[r].BottomRight, "Reprocessado: não");
  }
  EXPECT_EQ(screen->CurrentPackageId(), rows.front().Id) << "the newest package is current at first";
  SaveScreen(Window(), "sent-list");

  // Each package's totals, then back to the list.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("package " + rows[r].Date);
    // Opening a package starts a load, so the totals may be read only after it has finished.
    ASSERT_TRUE(AfterLoad(*screen, [&] { ClickRow(static_cast<int>(r)); }));
    EXPECT_EQ(Page(), &OnScreen("tbDetalhes"));
    EXPECT_EQ(OnScreen<QStackedWidget>("TabControlClient").currentIndex(), 2);
    EXPECT_EQ(screen->CurrentPackageId(), rows[r].Id);
    EXPECT_EQ(OnScreen<QLabel>("lbHeaderDetalhes").text().toStdString(), "Pacote " + rows[r].Date);
    EXPECT_TRUE(OnScreen<TDetailList>("lbxDetalhes").isVisible());
    EXPECT_TRUE(OnScreen<TListRow>("lixReprocessarColeta").isEnabled());

    // Asks for the same package directly; exactly one row is expected, as the checks below read
    // row 0.
    const TDataSet totals = ServerData("EnviadoDetalhes", rows[r].Id);
    ASSERT_EQ(totals.RowCount(), 1u);
    // Looks a value up by the caption the user reads, so a renamed caption fails as well as a
    // wrong value.
    const auto shown = [&](const char* caption) {
      return OnScreen<TDetailList>("lbxDetalhes").Value(caption).toStdString();
    };
    EXPECT_EQ(shown("Coleta"), rows[r].Date);
    EXPECT_EQ(shown("Data de Envio"), ValueToDateTime(totals.Value(0, "DATAENVIO")).ToDateTimeText());
    EXPECT_EQ("Enviado em " + shown("Data de Envio"), rows[r].TopRight);
    EXPECT_EQ(shown("Último reprocessamento"), "") << "never reprocessed";
    const std::pair<const char*, const char*> totalRows[] = {
        {"Escala Abate", "TOTALESCALAABATE"}, {"Animais Abate", "TOTALANIMAISABATE"},
        {"Desossas", "TOTALDESOSSAS"},        {"Processados", "TOTALPROCESSADOS"},
        {"Caixas", "TOTALCAIXAS"},            {"Movimentações", "TOTALMOVIMENTACOES"}};
    for (const auto& [caption, field] : totalRows) {
      EXPECT_EQ(shown(caption), ValueToText(totals.Value(0, field))) << caption;
      // Guards the line above: two empty texts would be equal and hide totals that never arrived.
      EXPECT_NE(shown(caption), "") << caption;
    }
    if (r == 0) SaveScreen(Window(), "sent-details");

    Click("actDetalhesVoltar");
    // The return to the list is awaited, because the next pass clicks a row that must be on the
    // visible page.
    ASSERT_TRUE(test::WaitServingEvents([&] { return Page() == &OnScreen("tbMain"); }));
  }

  // The list's back button returns to the main page, which refreshes the indicators.
  const int started = Window().ResumoStarts();
  Click("actCLoseForm");
  EXPECT_EQ(CurrentPage(), &Named("tbMain"));
  // Counted directly after the click; the refresh itself is still awaited below.
  EXPECT_EQ(Window().ResumoStarts(), started + 1);
  WaitForIndicators();
  EXPECT_EQ(TakeMessage(Window()), "");
}

// The search looks in the row's date and in both texts at the right, ignores letter case and only
// hides rows. What is hidden can be opened neither by a click nor by its key.
TEST_P(FormPacotesEnviadosTest, SearchFiltersTheListAsTyped) {
  TFormPacotesEnviados* screen = LogInAndOpen();
  ASSERT_NE(screen, nullptr);
  TPackageList& list = OnScreen<TPackageList>("lviPacotesEnviados");
  EXPECT_EQ(list.SearchBox->objectName(), "edtSearch");
  const std::vector<TShownRow> all = ShownRows(list);
  ASSERT_GE(all.size(), 2u);
  std::vector<double> allIds;
  for (const TShownRow& row : all) allIds.push_back(row.Id);
  // No package is sent on the day of the oldest one, so its date names it alone.
  const TShownRow& oldest = all.back();

  struct TCase {
    const char* Name;
    std::string Typed;
    std::vector<double> Kept;
  };
  const TCase cases[] = {
      {"the oldest package's date", oldest.Date, {oldest.Id}},
      {"the send text", "Enviado em", allIds},
      {"letter case ignored", "REPROCESSADO: NÃO", allIds},
      {"a day without package", "31/12/1999", {}},
      {"nonsense", "xyzzy", {}},
      {"cleared", "", allIds},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    list.SearchBox->clear();
    // Types the text key by key, so the filter passes through every prefix on the way. The empty
    // text of the last case types nothing: clearing the box alone has to bring all rows back.
    QTest::keyClicks(list.SearchBox, QString::fromStdString(c.Typed));
    EXPECT_EQ(ShownIds(list), c.Kept);
    EXPECT_EQ(list.ShownCount(), static_cast<int>(c.Kept.size()));
  }

  // With every row filtered out, neither a click nor a package key opens anything, and the
  // current package stays.
  QTest::keyClicks(list.SearchBox, "xyzzy");
  ASSERT_EQ(list.ShownCount(), 0);
  // Kept to show that the failed attempts below do not move the current package.
  const double current = screen->CurrentPackageId();
  QTest::mouseClick(list.View->viewport(), Qt::LeftButton, {}, list.View->viewport()->rect().center());
  // Zero is the key the screen reports when no package is current; the next line tries a real key
  // whose row is hidden.
  screen->OpenDetalhes(0);
  screen->OpenDetalhes(oldest.Id);
  // Serves what is queued, so that a page change wrongly started above would be seen.
  QApplication::processEvents();
  EXPECT_EQ(Page(), &OnScreen("tbMain"));
  EXPECT_EQ(screen->CurrentPackageId(), current);

  // A package hidden by the search is not opened by its key either.
  list.SearchBox->clear();
  // The newest package's send text names it alone, which leaves the oldest one hidden while the
  // list is not empty.
  QTest::keyClicks(list.SearchBox, QString::fromStdString(all.front().TopRight));
  ASSERT_EQ(ShownIds(list), std::vector<double>{all.front().Id});
  screen->OpenDetalhes(oldest.Id);
  QApplication::processEvents();
  EXPECT_EQ(Page(), &OnScreen("tbMain"));
  EXPECT_EQ(screen->CurrentPackageId(), current);
}

TEST_P(FormPacotesEnviadosTest, ReprocessingAsksFirstAndShowsTheServersAnswer) {
  TFormPacotesEnviados* screen = LogInAndOpen();
  ASSERT_NE(screen, nullptr);
  const std::vector<TShownRow> before = ShownRows(OnScreen<TPackageList>("lviPacotesEnviados"));
  ASSERT_FALSE(before.empty());
  const TShownRow package = before.front();
  // Asks the server, not the screen: the package counts as reprocessed once its DATA_REAPURACAO is
  // no longer null. It must be in the company's sent list, or the test fails here.
  const auto reprocessedOnServer = [&] {
    const TDataSet sent = SentPackages();
    for (std::size_t r = 0; r < sent.RowCount(); ++r)
      if (ValueToDouble(sent.Value(r, "ID_TB_APURACAO")) == package.Id)
        return !IsNull(sent.Value(r, "DATA_REAPURACAO"));
    ADD_FAILURE() << "the package is no longer sent";
    return false;
  };

  // The cases run in this order on one package. The first two must leave it unprocessed, since the
  // last one is the first that may change it.
  struct TCase {
    const char* Name;
    bool Yes;
    bool MovedAway;         // the package belongs to another company meanwhile
    std::string Toast;      // "" when no answer is expected
    // Success closes the detail page and reads the list again; a refusal leaves the user on the
    // details.
    bool BackToTheList;
  };
  const TCase cases[] = {
      {"No", false, false, "", false},
      {"Yes, the package gone from the company", true, true, "Data não encontrada.", false},
      {"Yes", true, false, "Apuração reprocessada com sucesso.", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the first pass has to open the package: the cases before the last stay on the detail
    // page, which the next one then reuses.
    if (Page() != &OnScreen("tbDetalhes")) {
      ASSERT_TRUE(AfterLoad(*screen, [&] { ClickRow(0); }));
    }
    ASSERT_EQ(screen->CurrentPackageId(), package.Id);
    // Moved after the page was opened, so the screen still offers a package the server no longer
    // finds for this company.
    if (c.MovedAway)
      ChangePackage("UPDATE talvor_pec.tb_apuracao SET codigo_empresa = codigo_empresa + 1000"
                    " WHERE id_tb_apuracao = :id",
                    package.Id);

    QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
    QMessageBox* box = ShownMessageBox(Window(), "ConfirmDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Deseja reprocessar o pacote de dados do dia " + package.Date + "?");
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Sim");
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "Não");
    box->button(c.Yes ? QMessageBox::Yes : QMessageBox::No)->click();

    if (c.Toast.empty()) {
      // Lets queued events run, so a request wrongly sent after "No" could show its overlay before
      // the checks.
      QApplication::processEvents();
      EXPECT_EQ(Page(), &OnScreen("tbDetalhes"));
      EXPECT_EQ(screen->Overlay(), nullptr);
      EXPECT_EQ(screen->ToastBackground(), nullptr);
      EXPECT_FALSE(reprocessedOnServer());
      continue;
    }
    ASSERT_TRUE(test::WaitServingEvents([&] { return screen->ToastBackground() != nullptr; }, 60s));
    EXPECT_EQ(ToastText(*screen).toStdString(), c.Toast);
    if (c.BackToTheList) {
      // The toast can appear before the list has been read again, so the page and the finished
      // list are awaited together.
      ASSERT_TRUE(test::WaitServingEvents([&] { return Page() == &OnScreen("tbMain") && ListShown(*screen); }, 60s));
      // The list was read again: the package is still sent, now reprocessed.
      const std::vector<TShownRow> after = ShownRows(OnScreen<TPackageList>("lviPacotesEnviados"));
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after.front().Id, package.Id);
      EXPECT_EQ(after.front().BottomRight, "Reprocessado: sim");
      EXPECT_EQ(screen->CurrentPackageId(), package.Id);
      EXPECT_TRUE(reprocessedOnServer());
      SaveScreen(Window(), "sent-reprocess-toast");
    } else {
      ASSERT_TRUE(test::WaitServingEvents([&] { return screen->Overlay() == nullptr; }, 60s));
      EXPECT_EQ(Page(), &OnScreen("tbDetalhes"));
      // Undoes the move by subtracting the same 1000. It has to come before the server is asked,
      // as the package is missing from the company's list until then, and the last case needs it
      // too.
      ChangePackage("UPDATE talvor_pec.tb_apuracao SET codigo_empresa = codigo_empresa - 1000"
                    " WHERE id_tb_apuracao = :id",
                    package.Id);
      EXPECT_FALSE(reprocessedOnServer());
    }
    EXPECT_EQ(TakeMessage(Window()), "") << "an answer is no error";
    // The next pass waits for a toast to appear and would take this one for its own if it were
    // still there.
    ASSERT_TRUE(test::WaitServingEvents([&] { return screen->ToastBackground() == nullptr; }));
  }

  // The package's totals now show when it was reprocessed.
  ASSERT_TRUE(AfterLoad(*screen, [&] { ClickRow(0); }));
  // Read after the reprocessing, so the expected date is the one the server stored.
  const TDataSet totals = ServerData("EnviadoDetalhes", package.Id);
  EXPECT_EQ(OnScreen<TDetailList>("lbxDetalhes").Value("Último reprocessamento").toStdString(),
            ValueToDateTime(totals.Value(0, "DATAREAPURACAO")).ToDateTimeText());
}

// The question must name the package whose page is open, not the one whose totals were loaded
// last. The first package is therefore loaded completely before the second is opened.
TEST_P(FormPacotesEnviadosTest, ReprocessingNamesThePackageShownEvenBeforeItsTotalsArrive) {
  TFormPacotesEnviados* screen = LogInAndOpen();
  ASSERT_NE(screen, nullptr);
  const std::vector<TShownRow> rows = ShownRows(OnScreen<TPackageList>("lviPacotesEnviados"));
  ASSERT_GE(rows.size(), 2u);
  ASSERT_TRUE(AfterLoad(*screen, [&] { ClickRow(0); }));
  Click("actDetalhesVoltar");
  ASSERT_TRUE(test::WaitServingEvents([&] { return Page() == &OnScreen("tbMain"); }));

  // Another package: its page shows at once, its totals come later.
  QSignalSpy finished(screen, &TPackageScreen::LoadFinished);
  // Not wrapped in AfterLoad, since the point is to act while the totals are still on their way.
  ClickRow(1);
  ASSERT_TRUE(test::WaitServingEvents([&] { return Page() == &OnScreen("tbDetalhes"); }));
  EXPECT_EQ(OnScreen<QLabel>("lbHeaderDetalhes").text().toStdString(), "Pacote " + rows[1].Date);
  QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
  // The question may or may not open before the totals are there, and both are accepted; if it
  // opens, it has to name the new package.
  if (QMessageBox* box = ShownMessageBox(Window(), "ConfirmDialog")) {
    EXPECT_EQ(box->text().toStdString(), "Deseja reprocessar o pacote de dados do dia " + rows[1].Date + "?");
    box->button(QMessageBox::No)->click();
  }
  // Counts from before the click, so a load that ended while the dialog was open is not missed.
  ASSERT_TRUE(test::WaitServingEvents([&] { return finished.count() > 0; }, 60s));

  QTest::mouseClick(&OnScreen<TListRow>("lixReprocessarColeta"), Qt::LeftButton);
  QMessageBox* box = ShownMessageBox(Window(), "ConfirmDialog");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "Deseja reprocessar o pacote de dados do dia " + rows[1].Date + "?");
  box->button(QMessageBox::No)->click();
}

TEST_P(FormPacotesEnviadosTest, ARefreshKeepsTheCurrentPackageWhileItIsStillSent) {
  TFormPacotesEnviados* screen = LogInAndOpen();
  ASSERT_NE(screen, nullptr);
  const std::vector<double> ids = ShownIds(OnScreen<TPackageList>("lviPacotesEnviados"));
  ASSERT_GE(ids.size(), 2u);
  // The oldest package is chosen because the newest is current by default, which would prove
  // nothing about keeping the choice.
  const double older = ids.back();
  ASSERT_TRUE(AfterLoad(*screen, [&] { ClickRow(static_cast<int>(ids.size()) - 1); }));
  Click("actDetalhesVoltar");
  ASSERT_TRUE(test::WaitServingEvents([&] { return Page() == &OnScreen("tbMain"); }));

  ASSERT_TRUE(AfterLoad(*screen, [&] { Click("actRefresh"); }));
  EXPECT_EQ(ShownIds(OnScreen<TPackageList>("lviPacotesEnviados")), ids);
  // The list was replaced, so the current package has to be found again by its key and not fall
  // back to the first row.
  EXPECT_EQ(screen->CurrentPackageId(), older);

  // No longer sent: it leaves the list and the newest package becomes current.
  ChangePackage("UPDATE talvor_pec.tb_apuracao SET enviado = 0 WHERE id_tb_apuracao = :id", older);
  ASSERT_TRUE(AfterLoad(*screen, [&] { Click("actRefresh"); }));
  const std::vector<double> left = ShownIds(OnScreen<TPackageList>("lviPacotesEnviados"));
  // Only the changed package has gone; the others keep their order.
  ASSERT_EQ(left, std::vector<double>(ids.begin(), ids.end() - 1));
  EXPECT_EQ(screen->CurrentPackageId(), left.front());
  EXPECT_EQ(TakeMessage(Window()), "");
}

TEST_P(FormPacotesEnviadosTest, ACompanyWithoutSentPackagesGetsTheNoRecordsMessage) {
  erp::TErpLogin login = test::UniqueLogin("semenvio", 3);
  // Company 3 alone, so the login cannot end in a company that has sent packages.
  login.Companies = {3};
  Erp().AddLogin(login);
  ChooseTestServer();
  ASSERT_TRUE(LogIn(login.Email, login.Password));
  WaitForIndicators();
  ASSERT_EQ(Config().EmpresaID(), 3.0);
  // Company 3 is this login's only: the server answers its list to this login.
  const test::TServerReply sent =
      Server().Call("PacotesEnviados", {"3"}, test::TCallOptions::As(login.Email, login.Password));
  ASSERT_EQ(sent.Status, 200) << sent.Body;
  // The precondition of the test: with any row in the answer, the message expected below would not
  // be due.
  EXPECT_EQ(TDataSetList::FromJson(sent.Result()).First().RowCount(), 0u);

  TFormPacotesEnviados* screen = OpenScreen();
  ASSERT_NE(screen, nullptr);
  // The empty answer is found when the load ends, so the message is awaited and not read at once.
  ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Window()) != nullptr; }));
  EXPECT_EQ(TakeMessage(Window()), "Não há registros a serem exibidos" + ErrorFooter);
  EXPECT_EQ(OnScreen<TPackageList>("lviPacotesEnviados").ShownCount(), 0);
  // Zero stands for no current package.
  EXPECT_EQ(screen->CurrentPackageId(), 0.0);

  // Nothing to open: the page stays.
  QListView* view = OnScreen<TPackageList>("lviPacotesEnviados").View;
  // Clicks near the top, where the first row would be if there were one.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() / 2, 20));
  screen->OpenDetalhes(0);
  QApplication::processEvents();
  EXPECT_EQ(Page(), &OnScreen("tbMain"));
  EXPECT_EQ(ShownMessageBox(Window(), "ConfirmDialog"), nullptr);
}

TEST_P(FormPacotesEnviadosTest, TheScreenMayGoWhileItsListLoads) {
  ASSERT_TRUE(LogInAsSeedUser());
  WaitForIndicators();
  // The helper OpenScreen is not used, because it would wait for the list and the load would be
  // over.
  QTest::mouseClick(&Named<TListRow>("lbiMenuPacotesEnviados"), Qt::LeftButton);
  auto* screen = dynamic_cast<TFormPacotesEnviados*>(Window().ActiveForm());
  ASSERT_NE(screen, nullptr);
  // Makes sure the load is still running; otherwise closing the window below would test nothing.
  ASSERT_FALSE(OnScreen<TPackageList>("lviPacotesEnviados").isVisible()) << "the list is loading";
  // The window goes with the screen; the load ends on its own and touches neither.
  CloseWindow();
  // Waits for the load's worker inside the test, so an access to the destroyed screen would happen
  // here and not in a later test.
  EXPECT_TRUE(WaitForWorkers(60s));
}

// Covers only the tests on a real server above; the list test below needs no server and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, FormPacotesEnviadosTest, test::AllEngines, test::EngineParamName);

// A year of sent packages, one a day, straight into the list widget.
TEST(PacotesEnviadosLongListTest, AYearOfPackagesListsScrollsAndSearches) {
  std::vector<TPackageItem> year;
  // Walks backwards a day at a time from 31 December, newest first like the real list, and stops
  // on reaching 2023.
  for (TDateTime day = TDateTime::FromParts(2024, 12, 31); day.Year() == 2024;
       day = TDateTime::FromMilliseconds(day.Milliseconds() - 24 * 3600 * 1000)) {
    // Each package is sent at six in the morning of the following day: 24 hours to the next
    // midnight and 6 more. The package of 31/12/2024 is thus sent on 01/01/2025.
    const TDateTime sentAt = TDateTime::FromMilliseconds(day.Milliseconds() + (24 + 6) * 3600 * 1000);
    year.push_back({static_cast<double>(year.size() + 1), QString::fromStdString(day.ToDateText()),
                    QString::fromStdString("Enviado em " + sentAt.ToDateTimeText()),
                    day.Day() == 1 ? "Reprocessado: sim" : "Reprocessado: não"});
  }
  // 2024 is a leap year.
  ASSERT_EQ(year.size(), 366u);

  TPackageList list(nullptr, "lviPacotesEnviados");
  list.resize(340, 560);
  list.show();
  EXPECT_TRUE(list.View->uniformItemSizes()) << "rows are laid out without measuring each one";
  list.SetItems(year);
  ASSERT_EQ(list.ShownCount(), 366);

  // The view lays its rows out after the current event; then the oldest day is reachable,
  // and every row fits beside the scroll bar, its texts at the right not cut off.
  const QModelIndex last = list.View->model()->index(365, 0);
  EXPECT_EQ(last.data().toString(), "01/01/2024");
  // Scrolls again on every try, because the end of the list is known only once the rows are laid
  // out. The whole rectangle of the last row must fit, not just its top.
  EXPECT_TRUE(test::WaitServingEvents([&] {
    list.View->scrollToBottom();
    return list.View->viewport()->rect().contains(list.View->visualRect(last));
  })) << "row " << list.View->visualRect(last).width() << " wide in " << list.View->viewport()->width();
  EXPECT_TRUE(list.View->verticalScrollBar()->isVisible());
  // A maximum of 0 means there is nothing to scroll sideways, so the vertical bar takes no width
  // from the texts.
  EXPECT_EQ(list.View->horizontalScrollBar()->maximum(), 0);
  test::SaveScreen(list, "sent-long-list");

  struct TCase {
    const char* Typed;
    // The 30 for "/02/2024" are the 29 days of that February and one January package matched by
    // its send text. Days marked as reprocessed number one a month, hence 12.
    int Shown;
  };
  // "/02/2024" also finds 31/01, sent on 01/02; only the first day of each month was
  // reprocessed.
  const TCase cases[] = {{"/02/2024", 30}, {"reprocessado: sim", 12}, {"2024", 366}, {"2023", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    list.SearchBox->clear();
    QTest::keyClicks(list.SearchBox, c.Typed);
    EXPECT_EQ(list.ShownCount(), c.Shown);
  }
  // After a search that matched nothing, clearing the box must bring the full year back.
  list.SearchBox->clear();
  EXPECT_EQ(list.ShownCount(), 366);
}

}  // namespace
}  // namespace korvane
