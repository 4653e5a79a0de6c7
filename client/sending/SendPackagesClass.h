#pragma once
// The sending of one daily package to the traceability service: the payload of every stage
// not yet integrated is fetched from the application server, the stages are posted in
// their fixed order, and the outcome (flags, integration ids, result log, send-log entries)
// is written back through the application server. The window's pending-packages screen
// drives a sender with its own tables and display; the unattended run gives it a console.
// Nothing here draws: the screen shows what the sender reports through TSendDisplay.

#include "client/sending/PackageClaim.h"
#include "client/sending/RunSummary.h"
#include "client/sending/SendLog.h"
#include "client/sending/TraceabilityApi.h"
#include "client/shell/ClientModule.Korvane.h"
#include "client/shell/ConfigGlobal.h"
#include "platform/data/MemTable.h"
#include "platform/json/JsonValue.h"
#include "platform/time/DateTime.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvane {

enum class TMsgTypes { mtSuccess, mtError, mtWarning };

// Where a send shows what it does: the message list (a console or the send page of the
// pending-packages screen) and its progress. The console has no progress display.
class TSendDisplay {
public:
  virtual ~TSendDisplay() = default;
  virtual void AddMsg(const std::string& text, TMsgTypes type) = 0;
  // A line of its own that never receives a stage's result: a repeated request, a refused
  // token, a payload file not written, a send-log entry not recorded. It may come from
  // another thread between a stage's line and its result.
  virtual void AddNotice(const std::string& text, TMsgTypes type) { AddMsg(text, type); }
  // Appends the text to the last line added by AddMsg (never to a notice) and gives it the
  // type's colour.
  virtual void ChangeLastMsg(const std::string& text, TMsgTypes type) = 0;
  // actual of total elements sent; text is the caption (empty: the element count is shown).
  virtual void UpdateProgressUI(int actual, int total, const std::string& text) {
    (void)actual, (void)total, (void)text;
  }
  // The send ended; error holds its message when it ended with one.
  virtual void SendEnded(const std::string* error) { (void)error; }
};

// The sequence of the send-log keys.
inline constexpr std::string_view SeqLogEnvio = "talvor_pec.sq_tb_apuracao_logenvio";

// "HH:MM:SS - text" with the local time now: every message line of a send.
std::string TimedLine(const std::string& text);

// The unattended run's display: every message, and every change of the last one, as a new
// time-stamped line, written at once. Safe to use from several threads.
class TConsoleSendDisplay : public TSendDisplay {
public:
  explicit TConsoleSendDisplay(std::ostream& out) : FOut(out) {}
  void AddMsg(const std::string& text, TMsgTypes type) override;
  void ChangeLastMsg(const std::string& text, TMsgTypes type) override;

private:
  std::mutex FLock;
  std::ostream& FOut;
};

// The in-memory tables of the pending-packages screen: the package lists and rows it
// shows, and the single-row tables through which a send writes the package row and the
// send log back. Each updatable table sends its change to the server as soon as a row is
// posted. Non-visual: the screen owns one, and the unattended run makes one of its own.
class TPacotesPendentesData {
public:
  explicit TPacotesPendentesData(TClientModuleKorvane& module);
  TPacotesPendentesData(const TPacotesPendentesData&) = delete;
  TPacotesPendentesData& operator=(const TPacotesPendentesData&) = delete;

  TClientModuleKorvane& Module() { return FModule; }

  TMemTable tPacotesPendentes{"tPacotesPendentes"};
  TMemTable tPacotePendente{"tPacotePendente"};
  TMemTable tPacoteDetalhes{"tPacoteDetalhes"};
  TMemTable tLogEnvio{"tLogEnvio"};
  TMemTable tSeqLogEnvio{"tSeqLogEnvio"};

  // While a send holds its package's claim, what the tables post is written with it
  // (ApplyClaimedChanges), so that a send that lost its claim writes nothing; an empty
  // claim writes as ApplyChanges does.
  void SetClaim(std::int64_t package, std::string claim);

private:
  void ApplyPosted(TMemTable& table);

  TClientModuleKorvane& FModule;
  std::mutex FClaimLock;
  std::int64_t FClaimedPackage = 0;
  std::string FClaim;
};

// What an unattended run achieved, for its exit status.
enum class TSendOutcome { NothingToSend, Sent, Failed };

class TPayloadFetcher;

class TSendPackages {
public:
  // With the screen's tables (window) or without (automatic mode: the sender makes its own
  // tables, takes WriteJsonToFile and DoNotSend from the configuration, and every send
  // waits for its end). The display, configuration and module must outlive the sender.
  TSendPackages(TPacotesPendentesData* AForm, TSendDisplay& display, TParamGlobal& config,
                TTraceabilitySettings apiSettings, TClientModuleKorvane& module);
  // Waits for a send still running and for every send-log entry.
  ~TSendPackages();
  TSendPackages(const TSendPackages&) = delete;
  TSendPackages& operator=(const TSendPackages&) = delete;

  bool AutoMode() const { return FAutoMode; }
  TPacotesPendentesData& Form() { return *FForm; }

  bool WriteJsonToFile() const { return FWriteJsonToFile; }
  void SetWriteJsonToFile(bool value) { FWriteJsonToFile = value; }
  bool DoNotSend() const { return FApi.DoNotSend(); }
  void SetDoNotSend(bool value) { FApi.SetDoNotSend(value); }
  // The folder that receives the "json" folder of the payload files; the working directory
  // when not set.
  void SetJsonRoot(std::filesystem::path root) { FJsonRoot = std::move(root); }
  // A send of this sender ended with an error (never cleared).
  bool ThreadSendError() const { return FThreadSendError.load(); }
  // The clock the unattended run takes today from: the host's local time unless set (an
  // empty clock sets it back).
  using TClock = std::function<TDateTime()>;
  void SetClock(TClock clock) { FClock = clock ? std::move(clock) : TClock(&TDateTime::Now); }

  // The traceability service's settings can reach it (always so in a dry run); otherwise the
  // fault is shown and, for the unattended run's summary, taken as the reason. Nothing is
  // fetched from the server before this holds.
  bool CheckApiSettings();
  // Automatic mode: connects with the configuration's server settings, checks the server's
  // version and takes the user's default company. A failure is shown as
  // "Erro ao fazer login: …" and gives false.
  bool Logon();
  // Ends the server session and clears the connection; a failure is shown as
  // "Erro ao encerrar sessão: …" and gives false. Send-log entries still being written are
  // finished first.
  bool Logoff();

  // Sends the package of the current rows of tPacotesPendentes and tPacotePendente. The
  // window's send runs on a worker thread and this returns at once (the display's
  // SendEnded tells the end); in automatic mode this returns when the send has ended.
  void doSynchronizeSend();
  // Waits for the window's send to end.
  void WaitForSend();
  // Automatic mode: sends the pending package of the day IntervaloDias days before today,
  // when the company has one. Failures are shown, never thrown.
  TSendOutcome doSendListDates();
  // The end of an unattended run: a warning when the log-off failed after a good send, then
  // one summary line ("Resumo: " and what became of the day's package, with the reason
  // when it was not sent). Gives the run's exit status.
  int FinishRun(TSendOutcome outcome, bool loggedOff);

  // The unattended run's summary so far: the day, company and package it looked at, what
  // each stage of the send did, and the outcome and reason of FinishRun (duration, end and
  // exit status are the caller's).
  TRunSummary Summary() const;
  // Writes the summary, with the run's exit status and duration, to the configuration's
  // "summaryfile" when it names one; a failure is an error line.
  void WriteSummary(int exitStatus, std::chrono::milliseconds duration);

  // Waits until every send-log entry asked for so far has been written (or has failed).
  void WaitLogEnvio();
  // A send-log entry could not be written (never cleared).
  bool LogEnvioFailed() const { return FLogEnvioFailed.load(); }

private:
  struct TLogEntry {
    std::int64_t PackageId;
    std::string Process;
    int ErrorCode;
    std::string Status;
    std::string Message;
  };

  // The sender's message list, progress and send log.
  void AddMsg(const std::string& text, TMsgTypes type);
  void AddNotice(const std::string& text, TMsgTypes type);
  void ChangeLastMsg(const std::string& text, TMsgTypes type);
  void UpdateProgressUI(int actual, int total, const std::string& text);
  void LogEnvio(std::int64_t packageId, const std::string& process, int errorCode, const std::string& status,
                const std::string& message);

  void ConfigureConnection();
  TKorvaneClient& Server() { return FModule.CRMClient(); }
  bool LoadPendingPackage(const TDateTime& day);

  void RunSend();
  void ThreadEnd_doSynchronizeSend(const std::exception_ptr& error);
  void SendPackage();
  void SendClaimedPackage();
  // The claim on the package: taken before the first post, kept while the send goes on and
  // checked before every post, released at its end once the send log is written (a claim
  // left behind by a killed send is taken over by the next send of this machine, or
  // lapses).
  void ClaimPackage();
  void EnsureClaimHeld();
  void ReleaseClaim();
  std::string ClaimOwner() const;
  // The package row as the ERP has it now, once the claim is held.
  void ReloadPackageRow();
  // Records an accepted stage in the package row at once: its flag and, for a whole-array
  // stage, its integration id.
  void RecordStage(std::size_t stage);
  void ReadStageFlags();
  // The payload of the stage, shown as fetched (its fetch message, then "[Ok]") once it is:
  // a stage's payload is fetched while the stage before it is posted.
  void ShowFetched(TPayloadFetcher& fetcher, std::size_t stage);
  TJsonValue AwaitPayload(TPayloadFetcher& fetcher, std::size_t stage);
  void SendStages(TPayloadFetcher& fetcher, const TPerStage<int>& flagsRead, TSendLog& log);
  void SendStage(std::size_t stage, const TJsonValue& payload, TSendLog& log);
  void SendElements(std::size_t stage, const TJsonValue& payload, TSendLog& log);
  // Posts one payload of the stage under the key of its element ("array" for a whole-array
  // stage), shows what became of it and logs the answer and the echo of the body under
  // echoName.
  void PostPayload(std::size_t stage, const TJsonValue& payload, const std::string& elementKey,
                   const std::string& echoName, TSendLog& log);
  // An array stage's line ends in its mark; a refusal ends the line in "[Erro: …]" and
  // gives each of its messages a line and a send-log entry.
  void ShowOutcome(std::size_t stage, const TPostOutcome& outcome);
  // Counts the elements of a post in the stage's tally by what became of it.
  void Tally(std::size_t stage, const TJsonValue& payload, TPostResult result);
  void MarkStageFlag(std::size_t stage);
  // Records the integration id the service gave an accepted element in the element's row,
  // in one server call that returns once the server has committed it: the next element is
  // posted only after that.
  void UpdateIntegrationId(std::size_t stage, std::int64_t idPk);
  // The package row with the send's outcome and its log; a log the application server
  // refuses as too large is written without the bodies, with a warning.
  void WriteBack(TSendLog& log);
  void WritePackageRow(std::string logText);
  void WriteJsonFile(const TJsonValue& value, const std::string& fileName);
  std::string FileDate() const;

  void LogWriterLoop();
  void WriteLogEntry(const TLogEntry& entry);

  TPacotesPendentesData* FForm;
  std::unique_ptr<TPacotesPendentesData> FOwnForm;
  TSendDisplay& FDisplay;
  TParamGlobal& FConfig;
  TClientModuleKorvane& FModule;
  bool FAutoMode;

  TTraceabilityApi FApi;  // HTTP client, token, integration ids, error mark
  TPerStage<int> FIntegracao{};  // 1 accepted, 0 not yet
  TPerStage<TStageTally> FTally{};  // what each stage of the last send did
  bool FLoggedOn = false;
  std::optional<TSendOutcome> FOutcome;  // as FinishRun gave it
  std::optional<std::size_t> FStageInProgress;
  std::int64_t FPackageId = 0;
  std::int64_t FCompany = 0;
  TDateTime FDataApuracao;
  TClock FClock = &TDateTime::Now;
  TDateTime FDay;                 // the day an unattended run looks at
  bool FNothingLeft = false;      // the package proved to be sent already
  std::string FFailureReason;
  std::unique_ptr<TPackageClaim> FClaim;  // while the package is held
  bool FWriteJsonToFile = false;
  std::filesystem::path FJsonRoot;
  std::atomic<bool> FThreadSendError{false};
  std::atomic<bool> FLastSendFailed{false};
  std::thread FSendThread;

  // The send-log writer: entries are written one at a time on a thread of their own.
  std::mutex FLogLock;
  std::condition_variable FLogChanged;
  std::deque<TLogEntry> FLogQueue;
  bool FLogBusy = false;
  bool FLogStop = false;
  std::atomic<bool> FLogEnvioFailed{false};
  std::thread FLogThread;
};

// The unattended run after start-up: CheckApiSettings, Logon, doSendListDates and Logoff,
// then one summary line and the summary file (WriteSummary; the exit status stays the
// send's). The exit status: 0 when the package was sent or there was nothing to send (a
// failing log-off after that is a warning), 1 when the logon, a remote call, the claim, the
// send, a stage or a send-log entry failed, 2 when the service's settings cannot reach it.
int RunUnattendedSend(TSendPackages& sender);

}  // namespace korvane
