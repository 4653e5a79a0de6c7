#pragma once
// The client's run-wide settings and the values of the current session, in one object that
// lives as long as the process (ParamGlobal). The settings come from the JSON configuration
// file of the unattended run; the session values from the login.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace korvane {

// A configuration file that cannot be used; the message names the file and the key or fault.
class EConfigError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What LoadFromJSONFile did. Only Loaded changes the object.
enum class TConfigLoad { Loaded, FileMissing, NotJson };

class TParamGlobal {
public:
  // Written at every login, read from any thread.
  std::string Usuario() const;
  void SetUsuario(std::string usuario);
  double EmpresaID() const { return FEmpresaID.load(); }
  void SetEmpresaID(double empresaID) { FEmpresaID.store(empresaID); }
  // A package send is in progress (the window refuses to close meanwhile).
  bool Enviando() const { return FEnviando.load(); }
  void SetEnviando(bool enviando) { FEnviando.store(enviando); }

  // Read only: only LoadFromJSONFile sets them, before any worker thread exists.
  std::int32_t Porta() const { return FPorta; }
  const std::string& Senha() const { return FSenha; }
  const std::string& Servidor() const { return FServidor; }
  std::int32_t IntervaloDias() const { return FIntervaloDias; }
  bool SSL() const { return FSSL; }
  bool DevMode() const { return FDevMode; }
  bool AutoMode() const { return FAutoMode; }
  bool WriteJson() const { return FWriteJson; }
  bool NotSend() const { return FNotSend; }
  // Where the unattended run writes its summary for monitoring; empty: nowhere.
  const std::filesystem::path& SummaryFile() const { return FSummaryFile; }

  // Fills the object from the configuration file of the unattended run and switches it to
  // automatic mode. A missing file or a text that is not JSON changes nothing (see the
  // result); a JSON value that is not an object, a missing required key or a value that is
  // not what its key needs throws EConfigError, and nothing changes either.
  //   Required: "porta", "usuario", "senha", "servidor", "intervalodias", "ssl", "dev".
  //   Optional: "writejson", "notsend" (flags), "summaryfile" (a text).
  // Integers may be JSON numbers or strings holding one; "intervalodias" is stored as its
  // absolute value; a flag is true exactly when its integer is 1.
  TConfigLoad LoadFromJSONFile(const std::filesystem::path& FileName);

private:
  mutable std::mutex FUsuarioLock;
  std::string FUsuario;
  std::atomic<double> FEmpresaID{0};
  std::int32_t FPorta = 0;
  std::string FSenha;
  std::string FServidor;
  std::int32_t FIntervaloDias = 0;
  bool FSSL = false;
  bool FDevMode = false;
  bool FAutoMode = false;
  std::atomic<bool> FEnviando{false};
  bool FWriteJson = false;
  bool FNotSend = false;
  std::filesystem::path FSummaryFile;
};

// The process's one configuration object, created on first use.
TParamGlobal& ParamGlobal();

}  // namespace korvane
