#pragma once
// The control window: Start and Stop the listener on the typed port, and open the start
// page in the browser.

#include "server/host/lib/ServerHost.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;

namespace korvane {

class TForm1 : public QWidget {
  Q_OBJECT

public:
  TForm1(const TServerContainer1& container, TRestServerSettings settings, TWebModule1 webModule,
         TMonitoringSettings monitoring = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  TServerHost& Server() { return *FServer; }
  // How "Open Browser" opens the start page; QDesktopServices::openUrl unless replaced.
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { FOpenUrl = std::move(opener); }

  // Starts the listener on the port of the edit box unless it is active; errors are shown
  // in a message box and leave the listener inactive. Returns whether it is active.
  bool StartListener();

private slots:
  void ButtonStartClick();
  void ButtonStopClick();
  void ButtonOpenBrowserClick();
  void ApplicationEvents1Idle();

private:
  void FormCreate();
  void ShowError(const QString& text);

  std::unique_ptr<TServerHost> FServer;
  std::function<bool(const QUrl&)> FOpenUrl;
  QPushButton* ButtonStart = nullptr;
  QPushButton* ButtonStop = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EditPort = nullptr;
  QPushButton* ButtonOpenBrowser = nullptr;
  QTimer FIdleTimer;
};

}  // namespace korvane
