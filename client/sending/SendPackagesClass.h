#pragma once
// The sending of one daily package to the traceability service: the payload of every stage
// not yet integrated is fetched from the application server, the stages are posted in
// their fixed order, and the outcome (flags, integration ids, result log, send-log entries)
// is written back through the application server. The window's pending-packages screen
// drives a sender with its own tables and display; the unattended run gives it a console.
// Nothing here draws: the screen shows what the sender reports through TSendDisplay.

#include "client/sending/IntegrationIdRecorder.h"
#include "client/sending/PackageClaim.h"
#include "client/sending/PacotesPendentesData.h"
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

// The package a send takes: its key and its day, as the package list shows them.
struct TPackageToSend {
  std::int64_t Id = 0;
  TDateTime DataApuracao;
};

// One send's own state, made anew by each send and kept, once it has ended, for whoever
// reports on it (the unattended run's summary).
struct TSendState {
  TPackageToSend Package;
  std::int64_t Company = 0;
  TPerStage<int> Integracao{};  // 1 accepted (before or by this send), 0 not yet
  TPerStage<TStageTally> Tally{};
  bool NothingLeft = false;  // the package proved to be sent already
  bool Failed = false;       // it ended with an error, or the service refused a post
  std::string FailureReason;
};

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
  TSendDisplay& Display() { return FDisplay; }
  TParamGlobal& Config() { return FConfig; }
  const TParamGlobal& Config() const { return FConfig; }

  // The traceability service's settings can reach it (always so in a dry run); otherwise the
  // fault is shown and kept as SessionFailure. Nothing is fetched from the server before
  // this holds.
  [[nodiscard]] bool CheckApiSettings();
  // Automatic mode: connects with the configuration's server settings, checks the server's
  // version and takes the user's default company. A failure is shown as
  // "Erro ao fazer login: …", kept as SessionFailure, and gives false.
  [[nodiscard]] bool Logon();
  bool LoggedOn() const { return FLoggedOn; }
  // Why CheckApiSettings or Logon gave false.
  const std::string& SessionFailure() const { return FSessionFailure; }
  // Ends the server session and clears the connection; a failure is shown as
  // "Erro ao encerrar sessão: …" and gives false. Send-log entries still being written are
  // finished first.
  bool Logoff();

  // Sends the package; its row (tPacotePendente) is loaded again once the send holds its
  // claim. The window's send runs on a worker thread and this returns at once (the
  // display's SendEnded tells the end); in automatic mode this returns when the send has
  // ended.
  void doSynchronizeSend(const TPackageToSend& package);
  // Waits for the window's send to end.
  void WaitForSend();
  // The state of the last send, once it has ended (WaitForSend).
  const TSendState& LastSend() const { return FSend; }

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
  TJsonArrayReply AwaitPayload(TPayloadFetcher& fetcher, std::size_t stage);
  void SendStages(TPayloadFetcher& fetcher, const TPerStage<int>& flagsRead, TSendLog& log);
  void SendStage(std::size_t stage, const TJsonArrayReply& payload, TSendLog& log);
  // The elements of a per-element stage, in their order, up to the window of posts in
  // flight at once (api_parallel_posts); each accepted element's integration id goes to the
  // recorder as its receipt arrives, and the stage ends once every record is written.
  void SendElements(std::size_t stage, const TJsonValue& payload, TSendLog& log);
  // The send stops posting: the service refused a post, or a record failed.
  bool StopPosting() const;
  struct TElementPost;
  // Runs on a lane of the window: the post, and the record of an accepted element.
  void WaitForUnrecordedBelowLimit(std::size_t inFlight);
  TPostOutcome PostInTurn(std::size_t stage, const TElementPost& post);
  TPostOutcome PostElement(std::size_t stage, const TElementPost& post);
  // What became of an element's post, in the order of the elements: shown, tallied, logged.
  void EndElementPost(std::size_t stage, const TElementPost& post, const TPostOutcome& outcome, TSendLog& log);
  // Posts the payload of a whole-array stage, shows what became of it and logs the answer
  // and the echo of the body.
  void PostArray(std::size_t stage, const TJsonArrayReply& payload, TSendLog& log);
  // An array stage's line ends in its mark; a refusal ends the line in "[Erro: …]" and
  // gives each of its messages a line and a send-log entry.
  void ShowOutcome(std::size_t stage, const TPostOutcome& outcome);
  // Counts the elements of a post in the stage's tally by what became of it.
  void Tally(std::size_t stage, std::size_t elements, TPostResult result);
  // Waits for the records of the send's accepted elements; a failure among them is shown.
  void FinishRecords();
  // The package row with the send's outcome and its log; a log the application server
  // refuses as too large is written without the bodies, with a warning.
  void WriteBack(TSendLog& log);
  void WritePackageRow(std::string logText);
  void WriteJsonFile(const TJsonValue& value, const std::string& fileName);
  void WriteJsonText(std::string_view text, const std::string& fileName);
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
  bool FLoggedOn = false;
  std::string FSessionFailure;
  TSendState FSend;  // the send under way, or the last one
  std::unique_ptr<TPackageClaim> FClaim;  // while the package is held
  std::unique_ptr<TIntegrationIdRecorder> FRecorder;  // while a send posts
  std::atomic<bool> FPostFailed{false};  // a post of the stage under way threw
  bool FWriteJsonToFile = false;
  std::filesystem::path FJsonRoot;
  std::atomic<bool> FThreadSendError{false};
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

}  // namespace korvane
