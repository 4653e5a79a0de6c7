/*
 * Gathers the start settings from the environment, a settings file and the command line, then runs
 * the main window until the application ends. WindowOptions does the gathering without any Qt
 * object and throws on bad options; RunWindow takes its result and, when it holds a login, fills
 * in the page and clicks the button. Exceptions that escape event handlers are stopped in the
 * application object, so they do not end the run.
 */
#include "client/screens/WindowRun.h"

#include "client/screens/Controls.h"
#include "client/screens/Form.Menu.h"
#include "client/screens/QtText.h"
#include "client/shell/Messages.h"
#include "platform/common/Text.h"
#include "platform/json/JsonValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace korvane {

namespace {

// Every exception that escapes an event handler is shown by the global handler.
class TKorvaneApplication : public QApplication {
public:
  using QApplication::QApplication;
  // Qt does not support exceptions passing through its event loop, so they must end here. Without
  // a registered form the text goes to the error stream, and false reports the event as not
  // handled.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (TMDAppForm* form = TMDAppForm::GlobalExceptionHandler())
        form->RaiseAppException(e);
      else
        std::cerr << MsgDoPrograma(e.what()) << "\n";
    } catch (...) {
      std::cerr << MsgDoPrograma(MsgErroSemTipoNoEvento) << "\n";
    }
    return false;
  }
};

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(MsgArquivoNaoPodeSerLido(file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A missing file, text that is not a JSON object and an absent or non-text host all give an empty
// result; a file that exists but cannot be opened throws.
std::string SettingsServerHost(const std::filesystem::path& settingsFile) {
  std::error_code missing;
  if (!std::filesystem::exists(settingsFile, missing)) return {};
  const auto json = TJsonValue::TryParse(ReadWholeFile(settingsFile));
  if (!json || !json->IsObject()) return {};
  const TJsonValue* host = json->Find("app_server_host");
  return host && host->IsString() ? host->AsString() : std::string();
}

}  // namespace

TWindowOptions WindowOptions(int argc, char** argv, const std::filesystem::path& settingsFile) {
  TWindowOptions options;
  // The environment wins over the file, and an empty variable counts as unset. With neither,
  // DefaultServer keeps its initial value.
  if (const char* host = std::getenv("EKORVANE_SERVER_HOST"); host && *host)
    options.DefaultServer = host;
  else if (std::string fromFile = SettingsServerHost(settingsFile); !fromFile.empty())
    options.DefaultServer = fromFile;

  std::string server, user, passwordFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Options come in pairs, so a name at the very end fails here, even an unknown one. A repeated
    // option overrides the earlier value.
    if (i + 1 >= argc) throw std::runtime_error(MsgOpcaoSemValor(option));
    const std::string value = argv[++i];
    if (option == "--server") server = value;
    else if (option == "--user") user = value;
    else if (option == "--password-file") passwordFile = value;
    else throw std::runtime_error(MsgOpcaoDesconhecida(option));
  }
  if (server.empty() && user.empty() && passwordFile.empty()) return options;
  if (server.empty() || user.empty() || passwordFile.empty())
    throw std::runtime_error(std::string(MsgOpcoesJuntas));
  // Split at the last colon, so a host may hold colons itself: "[::1]:211" gives "[::1]" and
  // "211".
  const auto colon = server.rfind(':');
  if (colon == std::string::npos || colon == 0) throw std::runtime_error(std::string(MsgServerHostPorta));
  std::string password(Trim(ReadWholeFile(passwordFile)));
  options.Login = TWindowOptions::TLogin{server.substr(0, colon), server.substr(colon + 1), user, password};
  return options;
}

int RunWindow(int argc, char** argv, const TWindowOptions& options) {
#if defined(__linux__)
  // Qt would abort without a word a user understands.
  const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  // One variable that is set and not empty is enough; QT_QPA_PLATFORM alone allows a run without a
  // display, as with the offscreen plugin.
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM"))
    throw std::runtime_error(std::string(MsgSemTela));
#endif
  int status = 0;
  {
    TKorvaneApplication app(argc, argv);
    QApplication::setApplicationName("ekorvane");
    QApplication::setOrganizationName("Korvane");
    {
      TFormMenuContext context;
      context.DefaultServer = options.DefaultServer;
      TFormMenu window(context);
      window.show();
      if (options.Login) {
        window.SwitchCustom->setChecked(true);
        window.edtServer->setText(Q(options.Login->Server));
        window.edtPort->setText(Q(options.Login->Port));
        window.SwitchDeveloperMode->setChecked(true);
        window.edtUsername->setText(Q(options.Login->User));
        window.edtPassword->setText(Q(options.Login->Password));
        window.chkSalvarSenha->setChecked(false);
        // Waits for the event loop, so the click runs inside exec and its exceptions reach notify.
        // With the window as context, the timer does nothing once the window is gone.
        QTimer::singleShot(0, &window, [&window] { window.btnLogin->click(); });
      }
      status = QApplication::exec();
    }
    // The nested blocks fix the order of the end: the window goes first, then workers are waited
    // for while the application object still exists.
    if (!WaitForWorkers()) std::cerr << MsgDoPrograma(MsgTarefaNaoTerminou) << "\n";
  }
  return status;
}

}  // namespace korvane
