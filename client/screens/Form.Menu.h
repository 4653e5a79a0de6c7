#pragma once
// The main window: the only window the plant's staff see. Four pages without headers: the
// server settings (tbServer), the login (tbLogin, the first page shown), the main menu with
// the company's indicators (tbMain) and the container a package screen opens in
// (tbContainer). It logs on to the application server on a worker, accepts only the server
// version it was built with, remembers the server settings and the user between runs (the
// password only in the credential store, when asked to), refreshes the indicators on every
// return to the main menu, and ends the server session on logoff and on close, but never
// closes while a package is being sent.

#include "client/screens/MDForm.App.h"
#include "client/screens/PackageScreen.h"
#include "client/screens/SavedLoginState.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"

#include <filesystem>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QAction;

namespace korvane {

class TSwitch;
class TBusyIndicator;
class TLinkLabel;
class TListRow;

// What the window needs from outside; the defaults are the process's own.
struct TFormMenuContext {
  TClientModuleKorvane* Module = nullptr;      // the process's module when null
  TParamGlobal* Config = nullptr;              // the process's configuration when null
  TCredentialStore* Credentials = nullptr;     // the desktop's store when null
  std::filesystem::path StateFolder;           // the user's application-data folder when empty
  std::string DefaultServer = "localhost";     // the host of the built-in server setting
  // Where the traceability service is: the client settings file and the environment when
  // empty (read when the pending-packages screen opens).
  std::function<TTraceabilitySettings()> ApiSettings;
  std::filesystem::path JsonRoot;  // where a send's payload files go (the working directory when empty)
};

// The menu that slides in from the left over the main page.
class TMenuDrawer : public TDrawer {
  Q_OBJECT
public:
  explicit TMenuDrawer(QWidget* parent);
  void ShowMaster(bool visible) override;
  QPropertyAnimation* flaMenu = nullptr;
  // Where it lies when shown: the area it covers.
  std::function<QRect()> Area;
};

class TFormMenu : public TMDAppForm {
  Q_OBJECT
public:
  explicit TFormMenu(TFormMenuContext context = {}, QWidget* parent = nullptr);
  ~TFormMenu() override;

  // The login controls, which a run given a login on its command line fills in.
  TSwitch* SwitchCustom = nullptr;
  QLineEdit* edtServer = nullptr;
  QLineEdit* edtPort = nullptr;
  TSwitch* SwitchDeveloperMode = nullptr;
  QLineEdit* edtUsername = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkSalvarSenha = nullptr;
  QPushButton* btnLogin = nullptr;

  TClientModuleKorvane& Module() { return FModule; }
  TParamGlobal& Config() { return FConfig; }
  bool LoggedOn() const { return FLoggedOn; }
  // The credential store failed once: the password is no longer offered to be kept.
  bool CredentialStoreUnavailable() const { return FCredentialStoreUnavailable; }
  bool ResumoExecuting() const { return FResumo_Executing; }
  // How many indicator refreshes have started (for the window's own checks and tests).
  int ResumoStarts() const { return FResumoStarts; }

  void FormShow() override;
  // Writes the saved login state (and keeps or drops the password in the credential store).
  void FormSaveState();
  void SetDefaultServer();
  void ShowMenu(bool AVisible);
  void DoLogoff();
  // What the package screens opened from here work with.
  TPackageScreenContext ScreenContext();

signals:
  // The login worker ended (true: logged on).
  void LoginFinished(bool success);
  // An indicator refresh ended.
  void ResumoFinished();
  // The server session ended and the login page is back.
  void SessionClosed();

protected:
  void TabControlClientChange() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildServerPage();
  void BuildLoginPage();
  // The main page, in the order of its parts from the top: the toolbar, the menu rows with
  // the database line, the indicator tiles, and the drawer over them.
  void BuildMainPage();
  QWidget* BuildMainToolBar();
  void BuildMenuRows(QVBoxLayout* area);
  void BuildIndicatorTiles(QVBoxLayout* area);
  void BuildDrawer();
  void RestoreSavedState();
  void SwitchCustomSwitch();
  // The credential store cannot be reached: the check box is disabled, with the reason under
  // it, and the store is not asked again in this run.
  void CredentialStoreFailed(const std::exception& error);
  void SavePassword(const TSavedLogin& state);
  void btnLoginClick();
  struct TLoginOutcome {
    enum class TFocus { None, User, Password };
    TFocus Focus = TFocus::None;        // the field the user must fill in
    bool VersionMethodMissing = false;  // the server has no version method
  };
  void ThreadEnd_Login(const std::exception_ptr& error, const TLoginOutcome& outcome);
  void SetLoginControlsEnabled(bool enabled);
  void StartResumo();
  void ThreadEnd_Resumo(const std::exception_ptr& error);
  void actShowMenuExecute();
  void lbiMenuPacotesPendentesClick();
  void lbiMenuPacotesEnviadosClick();
  void actProcessarDataExecute();
  void DoSessionClose();
  bool FormCloseQuery();
  // Closing a logged-on window ends the server session on a worker.
  void EndSessionOnClose();
  void AbortCallOnClose();

  // The other controls; the tests find them by their object names.
  QWidget* tbServer = nullptr;
  QWidget* tbLogin = nullptr;
  QLabel* lblVersion = nullptr;
  TSwitch* SwitchSSL = nullptr;
  QPushButton* btnServer = nullptr;
  // Under the check box, shown when the desktop has no credential store: why the password
  // cannot be kept.
  QLabel* lblSalvarSenhaAviso = nullptr;
  TBusyIndicator* AniIndicatorLogin = nullptr;
  TLinkLabel* lbCancel = nullptr;
  TLinkLabel* lbAlterarServidor = nullptr;
  QToolButton* sbtMenu = nullptr;
  QWidget* recKorvane = nullptr;
  TListRow* lbiMenuBancodedados = nullptr;
  TListRow* lbiMenuPacotesPendentes = nullptr;
  TListRow* lbiMenuPacotesEnviados = nullptr;
  QLabel* lblBancoDadps = nullptr;
  TBusyIndicator* AniIndicatorResumo = nullptr;
  QLabel* txtEnviosPendentes = nullptr;
  QLabel* txtEnviosErro = nullptr;
  QLabel* txtUltimoEnvio = nullptr;
  TMenuDrawer* recMenu = nullptr;
  QAction* actShowMenu = nullptr;
  QAction* actProcessarData = nullptr;
  QAction* actLogout = nullptr;

  TClientModuleKorvane& FModule;
  TParamGlobal& FConfig;
  std::unique_ptr<TCredentialStore> FOwnCredentials;
  TCredentialStore* FCredentials = nullptr;
  std::filesystem::path FStateFile;
  std::string FDefaultServer;
  std::function<TTraceabilitySettings()> FApiSettings;
  std::filesystem::path FJsonRoot;
  bool FLoggedOn = false;
  bool FCredentialStoreUnavailable = false;
  bool FResumo_Executing = false;
  bool FSessionClose = false;
  int FResumoStarts = 0;
};

}  // namespace korvane
