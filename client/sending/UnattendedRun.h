#pragma once
// The unattended run of the client started with a configuration file: it checks the
// service's settings, logs on, sends the pending package of the day that lies IntervaloDias
// days before today (when the company has one), logs off, and ends with one summary line
// on the console and the summary file for monitoring. Everything it shows goes through
// its sender's console display.

#include "client/sending/RunSummary.h"
#include "client/sending/SendPackagesClass.h"
#include "platform/time/DateTime.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace korvane {

// What an unattended run achieved, for its exit status.
enum class TSendOutcome { NothingToSend, Sent, Failed };

// Whether the run's server session was ended at its end.
enum class TSessionEnd { LoggedOff, LeftOpen };

class TUnattendedRun {
public:
  // The sender is one of automatic mode (made without the screen's tables) and must
  // outlive the run; the run takes its configuration.
  explicit TUnattendedRun(TSendPackages& sender);

  // The clock the run takes today from: the host's local time unless set (an empty clock
  // sets it back).
  using TClock = std::function<TDateTime()>;
  void SetClock(TClock clock) { FClock = clock ? std::move(clock) : TClock(&TDateTime::Now); }

  // The whole run: CheckApiSettings, Logon, doSendListDates and Logoff, then one summary
  // line and the summary file (WriteSummary). The exit status: 0 when the package was sent
  // or there was nothing to send (a failing log-off after that is a warning), 1 when the
  // logon, a remote call, the claim, the send, a stage or a send-log entry failed, 2 when
  // the service's settings cannot reach it.
  int Run();

  // Sends the pending package of the day IntervaloDias days before today, when the company
  // has one. Failures are shown, never thrown.
  TSendOutcome doSendListDates();
  // The end of the run: a warning when the log-off failed after a good send, then one
  // summary line ("Resumo: " and what became of the day's package, with the reason when it
  // was not sent). Gives the run's exit status.
  int FinishRun(TSendOutcome outcome, TSessionEnd session);

  // The summary so far: the day, company and package the run looked at, what each stage of
  // the send did, and the outcome and reason of FinishRun (duration, end and exit status are
  // the caller's).
  TRunSummary Summary() const;
  // Writes the summary, with the run's exit status and duration, to the configuration's
  // "summaryfile" when it names one; a failure is an error line.
  void WriteSummary(int exitStatus, std::chrono::milliseconds duration);

private:
  // Loads the company's pending packages and, when one is of the day, its row and details.
  std::optional<TPackageToSend> LoadPendingPackage(const TDateTime& day);
  std::string Reason() const;

  TSendPackages& FSender;
  TClock FClock = &TDateTime::Now;
  TDateTime FDay;  // the day the run looks at
  std::optional<TSendOutcome> FOutcome;  // as FinishRun gave it
  std::string FFailureReason;
};

// TUnattendedRun(sender).Run().
int RunUnattendedSend(TSendPackages& sender);

}  // namespace korvane
