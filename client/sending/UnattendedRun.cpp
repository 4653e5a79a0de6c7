/*
 * Sends the pending package of one day with nobody at the screen and turns the result into an exit
 * status. Run checks the settings, logs on, looks for the day's package, hands it to the sender,
 * logs off, shows a closing message and writes the run summary. The day, the failure reason and
 * the outcome are kept in members as the run goes on. The summary is built from them at the end,
 * so it has to come after FinishRun.
 */
#include "client/sending/UnattendedRun.h"

#include "client/shell/Messages.h"

#include <chrono>
#include <string_view>

namespace korvane {

namespace {

// Kept apart from the 1 that FinishRun returns for other failures, so the caller of the process
// can tell a configuration problem from a failed send.
constexpr int ExitBadSettings = 2;

std::string_view OutcomeName(TSendOutcome outcome) {
  switch (outcome) {
    case TSendOutcome::NothingToSend: return "nothing to send";
    case TSendOutcome::Sent: return "sent";
    case TSendOutcome::Failed: break;
  }
  return "failed";
}

}  // namespace

TUnattendedRun::TUnattendedRun(TSendPackages& sender) : FSender(sender) {}

int TUnattendedRun::Run() {
  const auto start = std::chrono::steady_clock::now();
  int status = 1;
  // Checked before the logon, so unusable settings end the run without opening a session.
  if (!FSender.CheckApiSettings()) {
    FFailureReason = FSender.SessionFailure();
    FinishRun(TSendOutcome::Failed, TSessionEnd::LoggedOff);
    // Replaces the 1 of FinishRun, whose return value is dropped on this path.
    status = ExitBadSettings;
  } else if (!FSender.Logon()) {
    FFailureReason = FSender.SessionFailure();
    status = FinishRun(TSendOutcome::Failed, TSessionEnd::LoggedOff);
  } else {
    const TSendOutcome outcome = doSendListDates();
    // Logoff follows whatever outcome was returned. If it fails, the outcome and exit status stay
    // as they are.
    const TSessionEnd session = FSender.Logoff() ? TSessionEnd::LoggedOff : TSessionEnd::LeftOpen;
    status = FinishRun(outcome, session);
  }
  WriteSummary(status,
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  return status;
}

// Locate has to succeed before the fields are read, because FieldByName takes them from the record
// it stopped at. Without a record for the day, the method returns before loading the package and
// its details.
std::optional<TPackageToSend> TUnattendedRun::LoadPendingPackage(const TDateTime& day) {
  TPacotesPendentesData& tables = FSender.Form();
  TClientModuleKorvane& module = tables.Module();
  TKorvaneClient& server = module.CRMClient();
  module.LoadTable(tables.tPacotesPendentes, server.PacotesPendentes(FSender.Config().EmpresaID()));
  if (!tables.tPacotesPendentes.Locate("DATA_APURACAO", TFieldValue(day))) return std::nullopt;
  FSender.Display().AddMsg(MsgEnviandoData(day.ToDateText()), TMsgTypes::mtSuccess);
  const TPackageToSend package{tables.tPacotesPendentes.FieldByName("ID_TB_APURACAO").AsInteger(),
                               tables.tPacotesPendentes.FieldByName("DATA_APURACAO").AsDateTime()};
  // A double holds whole numbers exactly up to 2^53; a larger id could be rounded to another one.
  const auto key = static_cast<double>(package.Id);
  module.LoadTable(tables.tPacotePendente, server.PacotePendente(key));
  module.LoadTable(tables.tPacoteDetalhes, server.PendenteDetalhes(key));
  return package;
}

TSendOutcome TUnattendedRun::doSendListDates() {
  TSendDisplay& display = FSender.Display();
  // With an interval of 1, a run on the 10th at 08:30 looks for the 9th, without a time of day. It
  // is set before the loading, so a failure there can still be reported with its day.
  FDay = FClock().AddDays(-FSender.Config().IntervaloDias()).DateOnly();
  display.AddMsg(MsgVerificandoPacotes(FDay.ToDateText()), TMsgTypes::mtSuccess);
  std::optional<TPackageToSend> package;
  // A loading error becomes a Failed outcome here, so Run still reaches the logoff and the
  // summary.
  try {
    package = LoadPendingPackage(FDay);
  } catch (const std::exception& e) {
    display.AddMsg(MsgErroAoCarregarPacote(e.what()), TMsgTypes::mtError);
    FFailureReason = MsgMotivoCarregarPacote(e.what());
    return TSendOutcome::Failed;
  }
  if (!package) return TSendOutcome::NothingToSend;
  FSender.doSynchronizeSend(*package);
  // The send log must be finished before LogEnvioFailed is asked below; otherwise a late failure
  // could be missed.
  FSender.WaitLogEnvio();
  const TSendState& send = FSender.LastSend();
  FFailureReason = send.FailureReason;
  // The send's own reason takes precedence; the log's is used when the send gave none.
  if (FSender.LogEnvioFailed() && FFailureReason.empty()) FFailureReason = std::string(MsgLogEnvioNaoGravado);
  // A send whose log was not stored counts as failed, even when the send itself succeeded.
  if (send.Failed || FSender.LogEnvioFailed()) return TSendOutcome::Failed;
  return send.NothingLeft ? TSendOutcome::NothingToSend : TSendOutcome::Sent;
}

int TUnattendedRun::FinishRun(TSendOutcome outcome, TSessionEnd session) {
  TSendDisplay& display = FSender.Display();
  FOutcome = outcome;
  // After a failed run the open session is not mentioned; the failure message stands alone.
  if (session == TSessionEnd::LeftOpen && outcome != TSendOutcome::Failed)
    display.AddMsg(std::string(MsgSessaoNaoEncerrada), TMsgTypes::mtWarning);
  const std::string day = FDay.Milliseconds() == 0 ? std::string() : MsgDoDia(FDay.ToDateText());
  switch (outcome) {
    case TSendOutcome::Sent:
      display.AddMsg(FSender.DoNotSend() ? MsgResumoSimulado(day) : MsgResumoEnviado(day), TMsgTypes::mtSuccess);
      return 0;
    case TSendOutcome::NothingToSend: display.AddMsg(MsgResumoNadaAEnviar(day), TMsgTypes::mtSuccess); return 0;
    case TSendOutcome::Failed: break;
  }
  display.AddMsg(MsgResumoNaoEnviado(day, Reason()), TMsgTypes::mtError);
  return 1;
}

std::string TUnattendedRun::Reason() const {
  return FFailureReason.empty() ? std::string(MsgErroNaoIdentificado) : FFailureReason;
}

TRunSummary TUnattendedRun::Summary() const {
  TRunSummary summary;
  if (!FDay.IsZero()) summary.Day = FDay;
  if (FSender.LoggedOn()) summary.Company = static_cast<std::int64_t>(FSender.Config().EmpresaID());
  const TSendState& send = FSender.LastSend();
  // An id of 0 means that no package reached the sender, so the package and its stage tally are
  // both left out.
  if (send.Package.Id != 0) {
    summary.Package = send.Package.Id;
    summary.Stages = send.Tally;
  }
  // Without a recorded outcome the run is reported as failed rather than as sent.
  const TSendOutcome outcome = FOutcome.value_or(TSendOutcome::Failed);
  summary.Outcome = std::string(OutcomeName(outcome));
  if (outcome == TSendOutcome::Failed) summary.Reason = Reason();
  summary.DryRun = FSender.DoNotSend();
  return summary;
}

// The exit status is passed in because the outcome alone cannot give it: Failed may go with 1 or
// 2.
void TUnattendedRun::WriteSummary(int exitStatus, std::chrono::milliseconds duration) {
  const TParamGlobal& config = FSender.Config();
  if (config.SummaryFile().empty()) return;
  TRunSummary summary = Summary();
  summary.FinishedAt = std::chrono::system_clock::now();
  summary.Duration = duration;
  summary.ExitStatus = exitStatus;
  // The status is already decided, so a summary that cannot be written leaves a message and does
  // not change it.
  try {
    WriteRunSummary(config.SummaryFile(), summary);
  } catch (const std::exception& e) {
    FSender.Display().AddMsg(MsgErroAoGravarResumo(e.what()), TMsgTypes::mtError);
  }
}

int RunUnattendedSend(TSendPackages& sender) { return TUnattendedRun(sender).Run(); }

}  // namespace korvane
