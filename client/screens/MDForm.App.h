#pragma once
// The base of every screen of the window. It gives the screens what they share: pages
// without headers that change with a slide (ActivateTab), a screen opened inside another
// one and closed back to the page it came from (FormOpen, CloseForm), a short message over
// the screen (ShowToast), a loading overlay that blocks a page while a worker runs
// (ShowLoadingOverlay), the one text every error is shown with (HandleException), message
// boxes shown one at a time, and the hidden stopwatch strip.
//
// Only the main window is ever shown as a window; every other screen lends its content
// (LayoutClient) to a container of its host. Every widget lives on the main thread;
// ShowToast, ShowLoadingOverlay, HideLoadingOverlay and ThreadFinish_HideOverlay may be
// called from any thread and reach the main thread through the screen's gate.

#include "client/screens/MainThread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QFrame;

namespace korvane {

// A panel that slides in over a page (the main window's menu): ActivateTab shows it and
// CloseForm hides it when a screen was opened inside it.
class TDrawer : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  virtual void ShowMaster(bool visible) = 0;
};

class TMDAppForm : public QWidget {
  Q_OBJECT
public:
  explicit TMDAppForm(QWidget* parent = nullptr);
  ~TMDAppForm() override;

  // Every slide, fade and spin of every screen; off, each happens at once (the tests turn
  // them off). A toast still stays its two seconds.
  static void SetAnimationsEnabled(bool enabled);
  static bool AnimationsEnabled();

  // The visual structure every screen inherits.
  QScrollArea* VertScrollBoxMain = nullptr;
  QWidget* LayoutClient = nullptr;
  QStackedWidget* TabControlClient = nullptr;
  QWidget* tbMain = nullptr;
  QWidget* tbContainer = nullptr;
  QWidget* LayoutContainer = nullptr;

  // The client version shown in error texts; copied into every screen opened from this one.
  std::string FVersion;
  // In a screen opened inside another: the host, and the host's page it was opened from.
  QPointer<TMDAppForm> MenuForm;
  QPointer<QWidget> LastTabItem;
  bool ViewStopwatch = false;

  TMDAppForm* ActiveForm() const { return FActiveForm.get(); }
  QWidget* ActiveLayout() const { return FActiveLayout; }
  const std::shared_ptr<TMainThreadGate>& Gate() const { return FGate; }

  // The screen's own "show": the stopwatch strip appears when ViewStopwatch is set.
  virtual void FormShow();

  // Creates a screen, moves its content into aLayoutContainer (replacing and freeing the
  // screen opened there before) and calls its FormShow. aTabIndex > 0 opens it on that
  // page; args go to the screen's constructor. The caller then activates the page that
  // holds the container.
  template <class TForm, class... TArgs>
  TForm& FormOpen(QWidget* aLayoutContainer, int aTabIndex = 0, TArgs&&... args) {
    auto form = std::make_unique<TForm>(std::forward<TArgs>(args)...);
    TForm& opened = *form;
    FormOpenInstance(std::move(form), aLayoutContainer, aTabIndex);
    return opened;
  }
  // Back to the host's page this screen was opened from (or hides the drawer it was opened
  // in); a screen without host closes its window. The screen stays alive until the host
  // opens another one.
  void CloseForm();
  // A page of any screen: changes to it with a slide. A drawer: shows it. Anything else:
  // nothing.
  void ActivateTab(QObject* aComponent);
  // Gives the control the focus once the current event has been handled.
  void DelayedSetFocus(QWidget* control);
  // The first control of the page that Tab would reach gets the focus (false: none can
  // take it now, and the page holds it).
  static bool FocusFirstControl(QWidget* page);
  // No control that takes keys has the focus (it was on a page or control that went).
  static bool FocusLost();

  // A 250 × 50 message centred on AForm, over AOwner: 2 s, then a 0.5 s fade. Dropped while
  // another toast of this screen shows.
  void ShowToast(QWidget* AOwner, QWidget* AForm, const QString& Msg);
  QWidget* ToastBackground() const { return FToastBackground; }
  // The toast's fade ended: the toast goes (queued to the main thread).
  void RemoveToast();

  // Covers AOwner (colours as ARGB), swallowing its clicks: a spinning arc when
  // AShowAnimation, a caption when AText is not empty, placed on AForm's middle line.
  // Nothing changes while an overlay of this screen shows. A failure while building it
  // removes it and is not reported.
  void ShowLoadingOverlay(QWidget* AOwner, QWidget* AForm, QRgb AFrontColor, QRgb ABackColor, const QString& AText,
                          bool AShowAnimation);
  // Removes the overlay (queued to the main thread).
  void HideLoadingOverlay();
  QWidget* Overlay() const { return FOverlay; }
  // The end of a worker: the overlay goes, and a failure is shown in an error dialog.
  void ThreadFinish_HideOverlay(const std::exception_ptr& error);

  // The cleaned error text with this screen's version at its end.
  std::string HandleException(const std::exception& E) const;
  std::string HandleException(const std::exception_ptr& E) const;
  // The global handler: shows the cleaned text in a message box.
  void RaiseAppException(const std::exception& E);
  void RaiseAppException(const std::exception_ptr& E);
  // The handler of the most recently created screen still alive (the application object
  // sends every exception that escapes an event handler there).
  static TMDAppForm* GlobalExceptionHandler();

  enum class TMessageKind { Information, Error };
  // A message box with OK; boxes asked for while one shows wait for it, in order.
  void ShowMessage(const QString& text, TMessageKind kind = TMessageKind::Information);
  // The window message boxes and questions belong to: the main window's, also for a screen
  // opened inside it.
  QWidget* DialogParent();
  // A Yes/No question, No by default; answer(true) only for Yes.
  void Confirm(const QString& question, std::function<void(bool yes)> answer);

  void StartStopwatch();
  void LogStopwatch(const QString& aText);
  void LogStopwatchAppend(const QString& aText);
  qint64 StopwatchElapsedMs() const { return FStopwatch.elapsed(); }

protected:
  void showEvent(QShowEvent* event) override;
  // A page of TabControlClient became the current one.
  virtual void TabControlClientChange() {}

private:
  void FormCreate();
  void FormOpenInstance(std::unique_ptr<TMDAppForm> form, QWidget* aLayoutContainer, int aTabIndex);
  void BuildLoadingOverlay(QWidget* AOwner, QWidget* AForm, QRgb AFrontColor, QRgb ABackColor, const QString& AText,
                           bool AShowAnimation);
  void ShowNextMessage();
  // Queues the removal of the toast or the overlay to the main thread.
  void RemoveQueued(QPointer<QWidget>& shown);

  // The stopwatch strip under the pages (ViewStopwatch).
  QFrame* rectStopwatch = nullptr;
  QLabel* lblStopwatch = nullptr;
  std::shared_ptr<TMainThreadGate> FGate = TMainThreadGate::Create();
  QPointer<QWidget> FToastBackground;
  QPointer<QWidget> FOverlay;
  std::unique_ptr<TMDAppForm> FActiveForm;
  QPointer<QWidget> FActiveLayout;
  QElapsedTimer FStopwatch;
  struct TPendingMessage {
    QString Text;
    TMessageKind Kind;
  };
  std::deque<TPendingMessage> FMessages;
  QPointer<QMessageBox> FMessageBox;
};

}  // namespace korvane
