/*
 * Gives every screen its frame: a scrolled stack of pages, navigation, toasts, a loading overlay,
 * message boxes and a stopwatch line. A form opens another by taking ownership of it and moving
 * only its LayoutClient into a container; the opened form keeps MenuForm and LastTabItem to find
 * its way back. Toasts, the overlay and delayed focus go through FGate, which the destructor
 * closes before anything is torn down. Messages wait in a queue and are shown one at a time, on
 * the window of the outermost form.
 */
#include "client/screens/MDForm.App.h"

#include "client/screens/Controls.h"
#include "client/screens/ErrorText.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace korvane {

namespace {

// Atomic, so it can be set and read from different threads without a lock.
std::atomic<bool> Animated{true};
// Does not own the form; a QPointer turns null by itself when the form is destroyed.
QPointer<TMDAppForm> LatestForm;

constexpr int ToastWidth = 250;
constexpr int ToastHeight = 50;
constexpr double ToastOpacity = 0.8;
// A toast stays for 2000 ms and then fades for 500 ms, so it is on screen for about 2.5 seconds,
// or 2 seconds with animations off.
constexpr int ToastVisibleMs = 2000;
constexpr int ToastFadeMs = 500;
constexpr int SlideMs = 250;
constexpr int StopwatchHeight = 24;


}  // namespace

void TMDAppForm::SetAnimationsEnabled(bool enabled) { Animated = enabled; }
bool TMDAppForm::AnimationsEnabled() { return Animated; }

TMDAppForm::TMDAppForm(QWidget* parent) : QWidget(parent) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  VertScrollBoxMain = new QScrollArea(this);
  VertScrollBoxMain->setObjectName("VertScrollBoxMain");
  // Lets the content grow to the size of the visible area; without it LayoutClient would keep its
  // own preferred size.
  VertScrollBoxMain->setWidgetResizable(true);
  VertScrollBoxMain->setFrameShape(QFrame::NoFrame);
  VertScrollBoxMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  root->addWidget(VertScrollBoxMain, 1);

  LayoutClient = new QWidget;
  LayoutClient->setObjectName("LayoutClient");
  auto* clientLayout = new QVBoxLayout(LayoutClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  TabControlClient = new QStackedWidget(LayoutClient);
  TabControlClient->setObjectName("TabControlClient");
  clientLayout->addWidget(TabControlClient);
  VertScrollBoxMain->setWidget(LayoutClient);

  tbMain = new QWidget;
  tbMain->setObjectName("tbMain");
  TabControlClient->addWidget(tbMain);
  tbContainer = new QWidget;
  tbContainer->setObjectName("tbContainer");
  auto* containerLayout = new QVBoxLayout(tbContainer);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  LayoutContainer = new QWidget(tbContainer);
  LayoutContainer->setObjectName("LayoutContainer");
  auto* layoutContainerLayout = new QVBoxLayout(LayoutContainer);
  layoutContainerLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->addWidget(LayoutContainer);
  TabControlClient->addWidget(tbContainer);
  // Connected after the first pages are added, because the first page put into an empty stack
  // emits currentChanged. TabControlClientChange is overridden by screens, and an override cannot
  // be reached while the base is under construction.
  connect(TabControlClient, &QStackedWidget::currentChanged, this, [this] { TabControlClientChange(); });

  rectStopwatch = new QFrame(this);
  rectStopwatch->setObjectName("rectStopwatch");
  rectStopwatch->setFixedHeight(StopwatchHeight);
  rectStopwatch->setStyleSheet("QFrame#rectStopwatch { border: 1px solid blue; }");
  auto* stopwatchLayout = new QVBoxLayout(rectStopwatch);
  stopwatchLayout->setContentsMargins(4, 0, 4, 0);
  lblStopwatch = new QLabel("Stopwatch", rectStopwatch);
  lblStopwatch->setObjectName("lblStopwatch");
  lblStopwatch->setStyleSheet("color: blue; font-size: 10pt;");
  stopwatchLayout->addWidget(lblStopwatch);
  rectStopwatch->hide();
  root->addWidget(rectStopwatch);

  // Called last because it uses the page stack built above. The constructor of a derived screen
  // has not run yet, so its own pages do not exist here.
  FormCreate();
}

TMDAppForm::~TMDAppForm() {
  // Closed first: queued calls hold references to fields of this form, as in RemoveQueued, and
  // must not run while it is being destroyed.
  FGate->Close();
  // The opened screen's content lives in our container; it goes with the screen.
  if (FActiveForm && FActiveForm->LayoutClient && FActiveForm->LayoutClient->parent() != FActiveForm.get())
    delete FActiveForm->LayoutClient;
  FActiveForm.reset();
}

void TMDAppForm::FormCreate() {
  TabControlClient->setCurrentWidget(tbMain);
  ViewStopwatch = false;
  // The form created last wins. When it is destroyed, GlobalExceptionHandler returns null, even if
  // older forms are still open.
  LatestForm = this;
}

TMDAppForm* TMDAppForm::GlobalExceptionHandler() { return LatestForm.data(); }

void TMDAppForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored; only a show made by the program counts as opening the form.
  if (!event->spontaneous()) FormShow();
}

void TMDAppForm::FormShow() { rectStopwatch->setVisible(ViewStopwatch); }

// ---------------------------------------------------------------------------------------
// Navigation

void TMDAppForm::FormOpenInstance(std::unique_ptr<TMDAppForm> form, QWidget* aLayoutContainer, int aTabIndex) {
  for (QObject* child : aLayoutContainer->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      aLayoutContainer->layout()->removeWidget(widget);
      widget->setParent(nullptr);
    }
  if (FActiveForm) {
    // The content was moved out of its form on opening, so destroying the form would not take it
    // along and it is deleted separately. Content still inside the form is left to the form's own
    // destruction.
    QWidget* content = FActiveForm->LayoutClient;
    if (content && content->parent() != FActiveForm.get()) delete content;
    FActiveForm.reset();
  }
  FActiveLayout = aLayoutContainer;
  FActiveForm = std::move(form);
  TMDAppForm& child = *FActiveForm;
  // An index of zero or less leaves the page the form itself selected.
  if (aTabIndex > 0) child.TabControlClient->setCurrentIndex(aTabIndex);
  // takeWidget makes the scroll area give up its ownership of LayoutClient, so that the
  // container's layout can adopt it in the next step.
  child.VertScrollBoxMain->takeWidget();
  aLayoutContainer->layout()->addWidget(child.LayoutClient);
  child.LayoutClient->show();
  child.FVersion = FVersion;
  child.MenuForm = this;
  // Remembers the page of this form that is current now, as the place to return to. A caller that
  // switches to the container page must therefore do so after this call.
  child.LastTabItem = TabControlClient->currentWidget();
  // Called by hand because the child form itself is never shown here, only its content, so its
  // showEvent does not run.
  child.FormShow();
}

// A form that nobody opened closes its window and itself. An opened one only gives the view back
// to its opener; the opener still owns it and destroys it when another form is opened or when it
// goes itself.
void TMDAppForm::CloseForm() {
  if (!MenuForm) {
    if (QWidget* top = window(); top && top != this) top->close();
    close();
    return;
  }
  QWidget* layout = MenuForm->ActiveLayout();
  // The container may sit two levels below a drawer; in that case the drawer's master side is
  // shown and no page is changed.
  QWidget* holder = layout && layout->parentWidget() ? layout->parentWidget()->parentWidget() : nullptr;
  if (auto* drawer = qobject_cast<TDrawer*>(holder)) {
    drawer->ShowMaster(false);
    return;
  }
  MenuForm->ActivateTab(LastTabItem.data());
}

// Accepts either a drawer or a page of a stack. Null, an object that is neither, a widget outside
// a stack and the page already shown all leave the view as it is.
void TMDAppForm::ActivateTab(QObject* aComponent) {
  if (auto* drawer = qobject_cast<TDrawer*>(aComponent)) {
    drawer->ShowMaster(true);
    return;
  }
  auto* page = qobject_cast<QWidget*>(aComponent);
  auto* tabs = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
  if (!tabs || tabs->indexOf(page) < 0 || tabs->currentWidget() == page) return;
  const int from = tabs->currentIndex();
  const int to = tabs->indexOf(page);
  // Emits currentChanged, so for the form's own stack TabControlClientChange runs inside this
  // call. A load started there may already have disabled controls when the focus is placed below.
  tabs->setCurrentWidget(page);
  // The keyboard goes on on the new page: the focus left on a hidden one would take no key.
  if (QWidget* focused = QApplication::focusWidget(); !focused || !page->isAncestorOf(focused))
    FocusFirstControl(page);
  if (!AnimationsEnabled() || !tabs->isVisible()) return;
  // The new page slides in from the side of its place in the order.
  auto* slide = new QPropertyAnimation(page, "pos", page);
  slide->setDuration(SlideMs);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  // With a width of 400, going from page 1 to page 3 starts at x = 400 and moves left to 0; going
  // back from 3 to 1 starts at x = -400.
  slide->setStartValue(QPoint(to > from ? tabs->width() : -tabs->width(), 0));
  slide->setEndValue(QPoint(0, 0));
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool TMDAppForm::FocusFirstControl(QWidget* page) {
  // The focus chain is a ring through the whole window, so the walk ends when it comes back to the
  // page, and widgets outside the page are skipped.
  for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
    if (!page->isAncestorOf(next)) continue;
    // Visibility is asked relative to the page, so the test also works while the page or its
    // window is not yet on screen.
    if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(page)) {
      next->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  // Nothing to take it now (a load has disabled the controls): the page holds the focus,
  // so that Tab starts from it rather than from a page no longer shown.
  page->setFocus(Qt::OtherFocusReason);
  return false;
}

// True when key presses would reach no usable control: nothing has the focus, or its holder is
// hidden, disabled or takes no focus.
bool TMDAppForm::FocusLost() {
  const QWidget* focused = QApplication::focusWidget();
  return !focused || !focused->isVisible() || !focused->isEnabled() || focused->focusPolicy() == Qt::NoFocus;
}

void TMDAppForm::DelayedSetFocus(QWidget* control) {
  // The control may be deleted before the queued call runs; the QPointer is null then and the call
  // does nothing.
  QPointer<QWidget> target = control;
  FGate->Post([target] {
    if (target) target->setFocus(Qt::OtherFocusReason);
  });
}

// ---------------------------------------------------------------------------------------
// Toast

void TMDAppForm::ShowToast(QWidget* AOwner, QWidget* AForm, const QString& Msg) {
  QPointer<QWidget> owner = AOwner;
  QPointer<QWidget> form = AForm;
  // The lambda borrows the arguments and locals by reference, so it relies on Run having finished
  // with it before this method returns.
  FGate->Run([&] {
    // One toast at a time: a request made while another is showing is dropped, not queued.
    if (FToastBackground || !owner) return;
    auto* toast = new TToast(owner);
    toast->setObjectName("ToastBackground");
    FToastBackground = toast;
    const QWidget* centre = form ? form.data() : owner.data();
    // Only the size of the form is used, and the position counts from the owner's corner: in an
    // area of 400 by 600 the toast is placed at (75, 275).
    toast->setGeometry((centre->width() - ToastWidth) / 2, (centre->height() - ToastHeight) / 2, ToastWidth,
                       ToastHeight);
    auto* layout = new QVBoxLayout(toast);
    layout->setContentsMargins(4, 0, 4, 0);
    auto* label = new QLabel(Msg, toast);
    label->setObjectName("ToastLabel");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet("color: white; font-size: 14px; background: transparent;");
    layout->addWidget(label);
    auto* opacity = new QGraphicsOpacityEffect(toast);
    opacity->setOpacity(ToastOpacity);
    toast->setGraphicsEffect(opacity);
    auto* life = new QSequentialAnimationGroup(toast);
    life->addPause(ToastVisibleMs);
    auto* fade = new QPropertyAnimation(opacity, "opacity");
    fade->setStartValue(ToastOpacity);
    fade->setEndValue(0.0);
    // A duration of zero still lets the group finish, so the toast is removed by the same signal
    // with animations off.
    fade->setDuration(AnimationsEnabled() ? ToastFadeMs : 0);
    life->addAnimation(fade);
    // The animation belongs to the toast and is still emitting this signal, so the toast is not
    // deleted here; RemoveToast queues that.
    connect(life, &QAbstractAnimation::finished, this, [this] { RemoveToast(); });
    toast->show();
    toast->raise();
    life->start();
  });
}

void TMDAppForm::RemoveToast() { RemoveQueued(FToastBackground); }

// Takes the field by reference, so what is deleted is the widget the field holds when the queued
// call runs, and an already empty field is skipped.
void TMDAppForm::RemoveQueued(QPointer<QWidget>& shown) {
  FGate->Post([&shown] {
    if (!shown) return;
    QWidget* widget = shown;
    shown = nullptr;  // the field is empty before the widget goes
    delete widget;
  });
}

// ---------------------------------------------------------------------------------------
// Loading overlay

void TMDAppForm::ShowLoadingOverlay(QWidget* AOwner, QWidget* AForm, QRgb AFrontColor, QRgb ABackColor,
                                    const QString& AText, bool AShowAnimation) {
  QPointer<QWidget> owner = AOwner;
  QPointer<QWidget> form = AForm;
  FGate->Run([&] {
    // A second request leaves the overlay already showing as it is, with its first text and
    // colours.
    if (FOverlay || !owner) return;
    try {
      BuildLoadingOverlay(owner, form ? form.data() : owner.data(), AFrontColor, ABackColor, AText, AShowAnimation);
    } catch (...) {
      HideLoadingOverlay();  // an overlay that could not be built is not worth a message
    }
  });
}

void TMDAppForm::BuildLoadingOverlay(QWidget* AOwner, QWidget* AForm, QRgb AFrontColor, QRgb ABackColor,
                                     const QString& AText, bool AShowAnimation) {
  const QColor front = QColor::fromRgba(AFrontColor);
  auto* overlay = new TLoadingOverlay(AOwner, AForm, QColor::fromRgba(ABackColor));
  overlay->setObjectName("LoadingOverlay");
  // Stored before the arc and the caption are added, so that if one of them throws,
  // HideLoadingOverlay can still find the half-built overlay and remove it.
  FOverlay = overlay;
  if (AShowAnimation) overlay->ShowArc(front);
  if (!AText.isEmpty()) overlay->ShowCaption(AText, front);
  overlay->Place();
  overlay->show();
  overlay->raise();
}

void TMDAppForm::HideLoadingOverlay() { RemoveQueued(FOverlay); }

// Meant for the end of a piece of work, whether it succeeded or not: the overlay is taken down in
// both cases, and a null error means there is nothing to report.
void TMDAppForm::ThreadFinish_HideOverlay(const std::exception_ptr& error) {
  HideLoadingOverlay();
  if (!error) return;
  const QString text = Q(HandleException(error));
  FGate->Run([&] { ShowMessage(text, TMessageKind::Error); });
}

// ---------------------------------------------------------------------------------------
// Errors and messages

std::string TMDAppForm::HandleException(const std::exception& E) const { return korvane::HandleException(E, FVersion); }

// The namespace is needed: inside the class the plain name finds only the members, which hide the
// free function that takes the version.
std::string TMDAppForm::HandleException(const std::exception_ptr& E) const {
  return korvane::HandleException(E, FVersion);
}

void TMDAppForm::RaiseAppException(const std::exception& E) {
  ShowMessage(Q(HandleException(E)), TMessageKind::Error);
}

void TMDAppForm::RaiseAppException(const std::exception_ptr& E) {
  ShowMessage(Q(HandleException(E)), TMessageKind::Error);
}

// Does not wait for the user. If a box is open the message stays in the queue, and the boxes
// appear in the order of the calls.
void TMDAppForm::ShowMessage(const QString& text, TMessageKind kind) {
  FMessages.push_back({text, kind});
  if (!FMessageBox) ShowNextMessage();
}

void TMDAppForm::ShowNextMessage() {
  if (FMessages.empty()) return;
  const TPendingMessage next = FMessages.front();
  FMessages.pop_front();
  const auto icon = next.Kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information;
  // The parent is the outermost form's window, since an opened form's own window is not the one on
  // screen.
  auto* box = new QMessageBox(icon, Q(CapJanela), next.Text, QMessageBox::Ok, DialogParent());
  box->setObjectName("MessageBox");
  box->setDefaultButton(QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  FMessageBox = box;
  connect(box, &QDialog::finished, this, [this] {
    FMessageBox = nullptr;
    // The next box opens from the event loop, once the closing of this one has run its course.
    // With this form as the context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this] { ShowNextMessage(); });
  });
  box->open();
}

// Climbs from opener to opener until it reaches a form that nobody opened.
QWidget* TMDAppForm::DialogParent() { return MenuForm ? MenuForm->DialogParent() : window(); }

// Returns at once, before the user has chosen; whatever depends on the choice belongs in the
// answer callback. If this form is destroyed first, the callback is never called.
void TMDAppForm::Confirm(const QString& question, std::function<void(bool yes)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, Q(CapJanela), question, QMessageBox::Yes | QMessageBox::No,
                              DialogParent());
  box->setObjectName("ConfirmDialog");
  box->button(QMessageBox::Yes)->setText(Q(CapSim));
  box->button(QMessageBox::No)->setText(Q(CapNao));
  // Enter without a choice means no, so an action is confirmed only on purpose.
  box->setDefaultButton(QMessageBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  connect(box, &QMessageBox::finished, this, [box, answer = std::move(answer)](int result) {
    answer(result == QMessageBox::Yes || box->clickedButton() == box->button(QMessageBox::Yes));
  });
  box->open();
}

// ---------------------------------------------------------------------------------------
// Stopwatch

void TMDAppForm::StartStopwatch() { FStopwatch.start(); }

void TMDAppForm::LogStopwatch(const QString& aText) { lblStopwatch->setText(aText); }

// Keeps the earlier readings on the line: "a" followed by "b" shows as "a / b".
void TMDAppForm::LogStopwatchAppend(const QString& aText) { lblStopwatch->setText(lblStopwatch->text() + " / " + aText); }

}  // namespace korvane
