// The form base: pages, screens opened inside another, toast, loading overlay, error
// reports from workers and the main-thread gate.

#include "ScreensTestSupport.h"

#include "client/screens/MDForm.App.h"
#include "client/screens/MainThread.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <thread>
#include <stdexcept>

namespace korvane {
namespace {

using test::ErrorFooter;
using test::ShownMessageBox;
using test::TakeMessage;

// QRgb is laid out as 0xAARRGGBB, so the leading FF makes this colour opaque.
constexpr QRgb Green = 0xFF28A745;

// A screen with seven pages, as the package screens have.
class TSevenPages : public TMDAppForm {
public:
  TSevenPages() {
    // Adds page2 to page6, five pages that join the two the base form already has. As addWidget
    // appends, each number is also the page's index: page4 sits at index 4.
    for (int i = 2; i < 7; ++i) {
      auto* page = new QWidget;
      page->setObjectName(QString("page%1").arg(i));
      TabControlClient->addWidget(page);
    }
    auto* layout = new QVBoxLayout(tbMain);
    auto* back = new QPushButton("back", tbMain);
    back->setObjectName("back");
    layout->addWidget(back);
    // Closing goes through a real button, so a test can leave the screen with a mouse click from
    // inside its content.
    connect(back, &QPushButton::clicked, this, [this] { CloseForm(); });
  }
};

class MDFormAppTest : public ::testing::Test {
protected:
  void SetUp() override {
    FForm = std::make_unique<TMDAppForm>();
    // A screen opened from this form is expected to carry the same version, which the opening test
    // compares with the constant.
    FForm->FVersion = std::string(KorvaneClientVersion);
    FForm->setFixedSize(340, 612);
    // isVisible is false for every widget of a window that is not shown, so without this the check
    // for a hidden stopwatch would pass for the wrong reason.
    FForm->show();
  }
  TMDAppForm& Form() { return *FForm; }
  // The form's widget of that object name and type.
  template <class T = QWidget>
  T& Part(const char* name) {
    return test::Child<T>(Form(), name);
  }
  // The content of the screen opened inside the form's container, whose pages reuse the
  // form's page names.
  QWidget& Opened() { return test::DirectChild(Part("LayoutContainer"), "LayoutClient"); }
  // Held by pointer so that a test can destroy the form halfway through its body, as the
  // waiting-worker test does with reset.
  std::unique_ptr<TMDAppForm> FForm;
};

TEST_F(MDFormAppTest, StartsOnItsMainPageWithTheStopwatchHidden) {
  EXPECT_EQ(Part<QStackedWidget>("TabControlClient").currentWidget(), &Part("tbMain"));
  EXPECT_FALSE(Part("rectStopwatch").isVisible());
  Form().LogStopwatch("abrir");
  Form().LogStopwatchAppend("carregar");
  EXPECT_EQ(Part<QLabel>("lblStopwatch").text(), "abrir / carregar");
}

TEST_F(MDFormAppTest, OpensAScreenInsideAndClosesBackToThePageItCameFrom) {
  TSevenPages& first = Form().FormOpen<TSevenPages>(&Part("LayoutContainer"), 0);
  EXPECT_EQ(&Opened(), first.LayoutClient) << "the screen's content is in the container";
  EXPECT_EQ(test::Child<QStackedWidget>(Opened(), "TabControlClient").currentWidget(),
            &test::Child(Opened(), "tbMain"));
  EXPECT_EQ(first.FVersion, KorvaneClientVersion);
  EXPECT_EQ(first.LastTabItem, &Part("tbMain"));
  // With the container page in front, the later return to tbMain can only come from the close.
  Form().ActivateTab(&Part("tbContainer"));
  EXPECT_EQ(Part<QStackedWidget>("TabControlClient").currentWidget(), &Part("tbContainer"));

  QTest::mouseClick(&test::Child<QPushButton>(Opened(), "back"), Qt::LeftButton);
  EXPECT_EQ(Part<QStackedWidget>("TabControlClient").currentWidget(), &Part("tbMain"));
  EXPECT_EQ(Form().ActiveForm(), &first) << "a closed screen lives until the next one opens";

  // A QPointer turns null when its widget is destroyed, where a plain pointer would dangle. The
  // reference first has no such guard and must not be used after the next FormOpen.
  QPointer<QWidget> firstContent = &Opened();
  Form().FormOpen<TSevenPages>(&Part("LayoutContainer"), 4);
  EXPECT_TRUE(firstContent.isNull()) << "the screen opened before goes with its content";
  EXPECT_EQ(test::Child<QStackedWidget>(Opened(), "TabControlClient").currentIndex(), 4);
  EXPECT_EQ(Part("LayoutContainer").findChildren<QWidget*>("LayoutClient", Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(MDFormAppTest, ASecondToastWhileOneShowsIsDropped) {
  Form().ShowToast(&Form(), &Form(), "Pacote processado");
  Form().ShowToast(&Form(), &Form(), "Outra mensagem");
  const auto toasts = Form().findChildren<QWidget*>("ToastBackground");
  ASSERT_EQ(toasts.size(), 1);
  // Centred on the form: x is (340 - 250) / 2 = 45 and y is 306 - 50 / 2 = 281.
  EXPECT_EQ(toasts[0]->geometry(), QRect(45, 281, 250, 50));
  EXPECT_EQ(toasts[0]->findChild<QLabel*>("ToastLabel")->text(), "Pacote processado");
  // It goes after its two seconds and half a second of fading; then another may show.
  ASSERT_TRUE(test::WaitServingEvents([&] { return Form().ToastBackground() == nullptr; }, std::chrono::milliseconds(10000)));
  Form().ShowToast(&Form(), &Form(), "Outra mensagem");
  ASSERT_NE(Form().ToastBackground(), nullptr);
  EXPECT_EQ(Form().ToastBackground()->findChild<QLabel*>("ToastLabel")->text(), "Outra mensagem");
}

TEST_F(MDFormAppTest, OverlayPlacesItsArcAndCaptionOnTheFormsMiddleLine) {
  struct TCase {
    const char* Name;
    QString Text;
    bool Animation;
    // An arc alone has its top on the middle line, 306. With a caption the two part evenly around
    // it: the arc's top goes 30 up to 276, the caption's 30 down to 336. The arc's x stays (340 -
    // 50) / 2 = 145.
    int ArcTop;  // -1: no arc
  };
  const TCase cases[] = {
      {"arc alone", "", true, 306},
      {"arc and caption", "Carregando...", true, 276},
      {"caption alone", "Carregando...", false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Form().ShowLoadingOverlay(&Part("tbMain"), &Form(), Green, 0x00000000, c.Text, c.Animation);
    QWidget* overlay = Form().Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), Part("tbMain").rect());
    auto* arc = overlay->findChild<QWidget*>("LoadingArc");
    auto* caption = overlay->findChild<QLabel*>("LoadingText");
    if (c.ArcTop < 0) {
      EXPECT_EQ(arc, nullptr);
    } else {
      ASSERT_NE(arc, nullptr);
      EXPECT_EQ(arc->geometry(), QRect(145, c.ArcTop, 50, 50));
    }
    if (c.Text.isEmpty()) {
      EXPECT_EQ(caption, nullptr);
    } else {
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(caption->text(), c.Text);
      EXPECT_EQ(caption->x(), (340 - caption->width()) / 2);
      // Without an arc the caption is centred on the middle line by its own height, which depends
      // on the font and so is read from the label.
      EXPECT_EQ(caption->y(), c.Animation ? 336 : 306 - caption->height() / 2);
    }
    Form().HideLoadingOverlay();
    // The next case needs the overlay really gone, since a show asked for while one is still there
    // changes nothing.
    ASSERT_TRUE(test::WaitServingEvents([&] { return Form().Overlay() == nullptr; }));
  }
}

TEST_F(MDFormAppTest, OverlayShowsOnceTakesTheClicksAndGoesOnlyWhenTheQueueRuns) {
  QWidget& page = Part("tbMain");
  auto* button = new QPushButton("Enviar", &page);
  button->setGeometry(10, 10, 100, 30);
  button->show();
  Form().ShowLoadingOverlay(&page, &Form(), Green, 0xFFFFFFFF, "primeiro", true);
  Form().ShowLoadingOverlay(&page, &Form(), 0xFFFF0000, 0xFF000000, "segundo", false);
  QWidget* overlay = Form().Overlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(Form().findChildren<QWidget*>("LoadingOverlay").size(), 1);
  EXPECT_EQ(overlay->findChild<QLabel*>("LoadingText")->text(), "primeiro");
  // The point (20, 20) lies inside the button's rectangle, and childAt gives the topmost child
  // there, so getting the overlay means it would receive the click.
  EXPECT_EQ(page.childAt(20, 20), overlay) << "the overlay lies over the page's controls";

  // The removal is queued: a show asked for before it runs finds the overlay still there.
  Form().HideLoadingOverlay();
  Form().ShowLoadingOverlay(&page, &Form(), Green, 0, "terceiro", true);
  EXPECT_EQ(Form().Overlay(), overlay);
  // The third show was dropped, not kept for later: once the queued removal has run, no overlay is
  // left.
  ASSERT_TRUE(test::WaitServingEvents([&] { return Form().Overlay() == nullptr; }));
  EXPECT_TRUE(Form().findChildren<QWidget*>("LoadingOverlay").isEmpty());
}

TEST_F(MDFormAppTest, AWorkersEndRemovesTheOverlayAndShowsItsErrorCleaned) {
  QWidget* page = &Part("tbMain");
  // The exception thrown by the work reaches the finishing callback as an exception_ptr, and that
  // callback both removes the overlay and reports the error.
  StartWorker(
      Form().Gate(),
      [this, page] {
        Form().ShowLoadingOverlay(page, &Form(), Green, 0, "", true);  // from the worker
        throw std::runtime_error("[FireDAC][Phys][Ora] ORA-20001: Data inválida");
      },
      [this](std::exception_ptr error) { Form().ThreadFinish_HideOverlay(error); });
  ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Form()) != nullptr; }));
  EXPECT_EQ(ShownMessageBox(Form())->icon(), QMessageBox::Critical);
  // The three bracketed prefixes are cut from the text, the rest stays as thrown, and the footer
  // is added behind it.
  EXPECT_EQ(TakeMessage(Form()), "ORA-20001: Data inválida" + ErrorFooter);
  ASSERT_TRUE(test::WaitServingEvents([&] { return Form().Overlay() == nullptr; }));
}

TEST_F(MDFormAppTest, MessagesAskedForWhileOneShowsComeOneAfterAnother) {
  Form().ShowMessage("primeira");
  Form().ShowMessage("segunda", TMDAppForm::TMessageKind::Error);
  EXPECT_EQ(TakeMessage(Form()), "primeira");
  // The second box does not open within the closing of the first; events have to be served before
  // it appears.
  ASSERT_TRUE(test::WaitServingEvents([&] { return ShownMessageBox(Form()) != nullptr; }));
  EXPECT_EQ(TakeMessage(Form()), "segunda");
}

TEST_F(MDFormAppTest, ConfirmationDefaultsToNo) {
  // Empty until the callback runs, which keeps "not answered yet" apart from the answer no.
  std::optional<bool> answer;
  Form().Confirm("Deseja fazer logoff?", [&](bool yes) { answer = yes; });
  QMessageBox* box = ShownMessageBox(Form(), "ConfirmDialog");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  // Return presses the default button, so this takes the No path without naming it.
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(test::WaitServingEvents([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
}

TEST_F(MDFormAppTest, AClosedScreenLetsAWaitingWorkerGo) {
  std::promise<bool> ran;
  auto result = ran.get_future();
  // The worker shares ownership of the gate, which therefore outlives the form destroyed below.
  std::shared_ptr<TMainThreadGate> gate = Form().Gate();
  StartWorker(
      gate, [gate, &ran] { ran.set_value(gate->Run([] { FAIL() << "ran after the screen had gone"; })); }, {});
  // The main thread does not serve the call; the screen goes instead.
  FForm.reset();
  // This wait blocks the main thread without serving events, so the worker can only be released by
  // the form's end. Run then returns false, whether it was called before or after the reset.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

// An object whose destructor joins a worker that waits for the main thread: disposed of
// from the main thread, it must go elsewhere (joining here would never end).
TEST_F(MDFormAppTest, AnOwnerOfAWaitingWorkerIsDisposedOfOffTheMainThread) {
  struct TJoinsItsWorker {
    std::thread Worker;
    ~TJoinsItsWorker() { Worker.join(); }
  };
  std::atomic<bool> ran{false};
  auto owner = std::make_unique<TJoinsItsWorker>();
  std::shared_ptr<TMainThreadGate> gate = Form().Gate();
  // Run holds this worker until the main thread serves the call, and the owner's destructor in
  // turn holds whichever thread executes it until the worker ends.
  owner->Worker = std::thread([gate, &ran] { gate->Run([&ran] { ran = true; }); });
  DisposeOffMainThread(std::move(owner));
  // Serving events lets the call through, which ends the worker and then the join. Only after that
  // can the wait for workers below succeed.
  EXPECT_TRUE(test::WaitServingEvents([&] { return ran.load(); }));
  EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
}

// An object whose destructor waits for a thread of its own that may wait for the main
// thread (the date-processing task) must never be destroyed there.
TEST(DisposeOffMainThreadTest, TheObjectNeverGoesOnTheMainThread) {
  struct TWatched {
    explicit TWatched(std::atomic<int>& onMain) : OnMain(onMain) {}
    ~TWatched() {
      if (IsMainThread()) ++OnMain;
    }
    std::atomic<int>& OnMain;
  };
  std::atomic<int> onMain = 0;
  // Which thread lets go of the object last may depend on timing, so one pass could miss a bad
  // order; a thousand give it many chances to show.
  for (int i = 0; i < 1000; ++i) DisposeOffMainThread(std::make_unique<TWatched>(onMain));
  // The count is final only when all the disposals have ended, and the destructors write to a
  // local of this test, so they must finish before it returns.
  ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(onMain, 0);
}

}  // namespace
}  // namespace korvane
