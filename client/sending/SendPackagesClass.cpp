#include "client/sending/SendPackagesClass.h"
#include "platform/common/ErrorClass.h"
#include "platform/common/PrivateFile.h"

#include "client/sending/HostIdentity.h"
#include "client/sending/PostWindow.h"
#include "client/sending/ThreadError.h"
#include "client/shell/Messages.h"
#include "platform/data/DataError.h"
#include "platform/json/JsonWriter.h"
#include "platform/time/DateTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <system_error>
#include <typeinfo>

namespace korvane {

namespace {

// What the sender does with a stage of StageList besides posting it: where its payload
// comes from, the package-row flag that marks it accepted, where a whole-array stage keeps
// its integration id in the package row (a per-element stage records it in each element's
// own row) and its name in the messages.
struct TStageSend {
  TKorvaneMethod Fetch;
  const char* FlagColumn;
  const char* PackageIdColumn;  // whole-array stages
  std::string_view Caption;
};

using M = TKorvaneMethod;


// One entry per stage, in the order of StageList (escalas, animais, desossas, processados,
// caixas, movimentacoes); the resource names and how each stage is posted are the list's.
constexpr TPerStage<TStageSend> StageSends = {{
    {M::EscalaAbate, "INTEGRACAO_ESCALA", "ID_INTEGRACAO_ESCALA", CapEscalaAbate},
    {M::AnimaisAbate, "INTEGRACAO_ANIMAIS", "ID_INTEGRACAO_ANIMAIS", CapAnimaisAbate},
    {M::Desossas, "INTEGRACAO_DESOSSAS", "ID_INTEGRACAO_DESOSSAS", CapDesossas},
    {M::Processados, "INTEGRACAO_PROCESSADOS", nullptr, CapProcessados},
    {M::Caixas, "INTEGRACAO_CAIXAS", nullptr, CapCaixas},
    {M::Movimentacoes, "INTEGRACAO_MOVIMENTACAO", nullptr, CapMovimentacoes},
}};

// Every stage has its entry, and a whole-array stage, only it, has its package-row column.
constexpr bool StageSendsFollowStageList() {
  for (std::size_t i = 0; i < StageCount; ++i) {
    const TStageSend& send = StageSends[i];
    const bool wholeArray = StageList[i].Posting == TStagePosting::WholeArray;
    if (!send.FlagColumn || send.Caption.empty()) return false;
    if (wholeArray != (send.PackageIdColumn != nullptr)) return false;
  }
  return true;
}
static_assert(StageSendsFollowStageList());

std::string ResourceOf(std::size_t stage) { return std::string(StageList[stage].Resource); }

std::string Text(std::string_view text) { return std::string(text); }

// The names the window's "Erro: " message gives the error kinds, most derived first.
constexpr TErrorClass ErrorKinds[] = {
    ErrorClassOf<ERestNoAnswerError>("ERestNoAnswerError"), ErrorClassOf<ERestError>("ERestError"),
    ErrorClassOf<ERestClientError>("ERestClientError"),     ErrorClassOf<ETraceabilityError>("ETraceabilityError"),
    ErrorClassOf<EJsonError>("EJsonError"),                 ErrorClassOf<EDataError>("EDataError"),
    ErrorClassOf<EClaimNotHeld>("EClaimNotHeld"),
};

// The kind name of the error; empty for a thrown object that is no std::exception.
std::string ErrorKindName(const std::exception_ptr& error) {
  // Rethrowing is the standard way to look at the object inside an exception_ptr.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string(ErrorClassName(e, ErrorKinds));
  } catch (...) {
    return {};
  }
}

// The value cut to at most `size` characters (UTF-8), as the column holds it.
std::string FitToSize(const std::string& text, int size) {
  // A size of zero or less means no limit.
  if (size <= 0) return text;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
    // between characters: "ação" with size 2 is cut at byte 3, the start of "ã", and gives "aç".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == static_cast<std::size_t>(size)) return text.substr(0, i);
  }
  return text;
}

void SetField(TMemTable& table, std::string_view name, TFieldValue value) {
  table.SetValue(table.FieldIndexOrThrow(name), std::move(value));
}

// How the application server refuses a body over its limit: 413 when it could still read the
// answer, or, for a body far beyond the limit, a connection closed while the body was written.
bool RefusedAsTooLarge(const ERestClientError& error) {
  if (const auto* refusal = dynamic_cast<const ERestError*>(&error)) return refusal->Status() == 413;
  const auto* noAnswer = dynamic_cast<const ERestNoAnswerError*>(&error);
  return noAnswer && noAnswer->TransportError() == "Write";
}

// "campo_livre"."id_pk" of a per-element payload object, 0 without "campo_livre".
std::int64_t IdPkOf(const TJsonValue& element) {
  const TJsonValue* campoLivre = element.Find("campo_livre");
  return campoLivre ? campoLivre->Get("id_pk").AsInt64() : 0;
}

// The records of accepted elements that may wait while the posts go on (besides the batch
// being written): enough for the recorder's batches to keep up with a service that
// answers at once, each of its calls costing the application server about as much as a
// few posts.
constexpr std::size_t RecordsWaiting = 32;

}  // namespace

// Fetches the payloads of a send's stages in their order, one ahead of the stage being
// posted, on a connection of its own (the sender's serves one call at a time, and the
// posts' records go through it meanwhile). Two payloads at most are held: the one posted
// and the next. A whole-array stage's payload keeps the server's text where it is the
// writer's own form (TJsonArrayReply); a payload the server gave as null is an empty array.
class TPayloadFetcher {
public:
  TPayloadFetcher(const TRestConnectionSettings& settings, double package, const TPerStage<int>& flags)
      : FConnection(settings), FServer(FConnection), FPackage(package), FFlags(flags) {
    StartAfter(std::nullopt);
  }
  // A fetch under way is waited for: it uses the connection.
  ~TPayloadFetcher() {
    if (FPending.valid()) FPending.wait();
  }
  TPayloadFetcher(const TPayloadFetcher&) = delete;
  TPayloadFetcher& operator=(const TPayloadFetcher&) = delete;

  // The first stage to fetch, if any.
  std::optional<std::size_t> Next() const { return FPendingStage; }
  bool Fetched(std::size_t stage) const { return FPendingStage == stage && FFetched; }
  // Waits for the stage's payload (the stages come in order); a failed fetch throws here.
  void Wait(std::size_t stage) {
    if (FPendingStage != stage) throw std::logic_error("The payloads are taken in the order of the stages");
    if (!FFetched) FFetched = FPending.get();
  }
  // The stage's payload, fetched; the next stage's fetch starts.
  TJsonArrayReply Take(std::size_t stage) {
    Wait(stage);
    TJsonArrayReply payload = *std::exchange(FFetched, std::nullopt);
    StartAfter(stage);
    return payload;
  }

private:
  void StartAfter(std::optional<std::size_t> stage) {
    FPendingStage.reset();
    FFetched.reset();
    for (std::size_t next = stage ? *stage + 1 : 0; next < StageCount; ++next) {
      if (FFlags[next] != 0) continue;
      FPendingStage = next;
      FPending = std::async(std::launch::async, [this, next] { return Fetch(next); });
      return;
    }
  }

  // The per-element stages are posted element by element: their payloads are read whole.
  TJsonArrayReply Fetch(std::size_t stage) {
    const TKorvaneMethod method = StageSends[stage].Fetch;
    TJsonArrayReply payload;
    if (StageList[stage].Posting == TStagePosting::WholeArray)
      payload = FServer.JsonArrayReply(method, FPackage);
    else
      payload.Value = FServer.Call(method, {FPackage});
    if (!payload.Text) {
      if (payload.Value.IsNull()) payload.Value = TJsonValue::Array();
      payload.Items = payload.Value.Size();
    }
    return payload;
  }

  TRestClient FConnection;
  TKorvaneClient FServer;
  double FPackage;
  TPerStage<int> FFlags;
  std::optional<std::size_t> FPendingStage;
  std::future<TJsonArrayReply> FPending;
  std::optional<TJsonArrayReply> FFetched;  // the pending stage's payload, once waited for
};

std::string TimedLine(const std::string& text) {
  const TDateTime now = TDateTime::Now();
  return MsgLinhaComHora(now.Hour(), now.Minute(), now.Second(), text);
}

void TConsoleSendDisplay::AddMsg(const std::string& text, TMsgTypes) {
  // The send thread and the log writer both report here, so the lock keeps their lines whole.
  std::lock_guard lock(FLock);
  FOut << TimedLine(text) << std::endl;
}

// A printed line stays as it is; the new text follows as a line of its own.
void TConsoleSendDisplay::ChangeLastMsg(const std::string& text, TMsgTypes type) { AddMsg(text, type); }

TSendPackages::TSendPackages(TPacotesPendentesData* AForm, TSendDisplay& display, TParamGlobal& config,
                             TTraceabilitySettings apiSettings, TClientModuleKorvane& module)
    : FForm(AForm),
      FDisplay(display),
      FConfig(config),
      FModule(module),
      FAutoMode(AForm == nullptr),
      FApi(std::move(apiSettings), [this](const std::string& notice) { AddNotice(notice, TMsgTypes::mtWarning); }) {
  if (FAutoMode) {
    FOwnForm = std::make_unique<TPacotesPendentesData>(module);
    FForm = FOwnForm.get();
    FWriteJsonToFile = config.WriteJson();
    FApi.SetDoNotSend(config.NotSend());
  }
  FApi.SetBeforeRetry([this] { EnsureClaimHeld(); });
  FLogThread = std::thread([this] { LogWriterLoop(); });
}

TSendPackages::~TSendPackages() {
  // The send thread is joined first because it can still queue log entries; the writer then
  // empties the queue before it obeys FLogStop. Destroying a thread that was not joined would end
  // the program.
  WaitForSend();
  {
    std::lock_guard lock(FLogLock);
    FLogStop = true;
  }
  FLogChanged.notify_all();
  FLogThread.join();
}

// ---------------------------------------------------------------------------------------
// Messages

void TSendPackages::AddMsg(const std::string& text, TMsgTypes type) { FDisplay.AddMsg(text, type); }

void TSendPackages::AddNotice(const std::string& text, TMsgTypes type) { FDisplay.AddNotice(text, type); }

void TSendPackages::ChangeLastMsg(const std::string& text, TMsgTypes type) { FDisplay.ChangeLastMsg(text, type); }

void TSendPackages::UpdateProgressUI(int actual, int total, const std::string& text) {
  if (!FAutoMode) FDisplay.UpdateProgressUI(actual, total, text);
}

// ---------------------------------------------------------------------------------------
// Session

void TSendPackages::ConfigureConnection() {
  FModule.SetLogonSettings(
      {FConfig.Servidor(), FConfig.Porta(), FConfig.Usuario(), FConfig.Senha(), FConfig.SSL(), FConfig.DevMode()});
}

bool TSendPackages::CheckApiSettings() {
  try {
    FApi.CheckSettings();
    return true;
  } catch (const std::exception& e) {
    AddMsg(e.what(), TMsgTypes::mtError);
    FSessionFailure = e.what();
    return false;
  }
}

bool TSendPackages::Logon() {
  try {
    ConfigureConnection();
    CheckServerVersion(Server().GetServerVersion());
    FConfig.SetEmpresaID(Server().GetEmpresaDefault(FConfig.Usuario()));
    FLoggedOn = true;
    return true;
  } catch (const std::exception& e) {
    AddMsg(MsgErroAoFazerLogin(e.what()), TMsgTypes::mtError);
    FSessionFailure = MsgMotivoLogin(e.what());
    return false;
  }
}

bool TSendPackages::Logoff() {
  WaitLogEnvio();
  try {
    // The connection test: the server must answer a call that needs no database.
    if (Server().GetServerVersion().empty()) throw ERestClientError(Text(MsgServidorSemResposta));
    if (!Server().Logoff()) return false;
    FModule.ClearLogonSettings();
    return true;
  } catch (const std::exception& e) {
    AddMsg(MsgErroAoEncerrarSessao(e.what()), TMsgTypes::mtError);
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// The send

void TSendPackages::doSynchronizeSend(const TPackageToSend& package) {
  if (FAutoMode && FThreadSendError) return;
  WaitForSend();
  FSend = TSendState();
  FSend.Package = package;
  // A window stays open for days: each of its sends asks for a token of its own (a kept
  // one may have expired, or be a dry run's placeholder).
  if (!FAutoMode) FApi.SetToken({});
  FConfig.SetEnviando(true);
  FSendThread = std::thread([this] { RunSend(); });
  if (FAutoMode) WaitForSend();
}

void TSendPackages::WaitForSend() {
  if (FSendThread.joinable()) FSendThread.join();
}

void TSendPackages::RunSend() {
  std::exception_ptr error;
  try {
    SendPackage();
  } catch (...) {
    error = std::current_exception();
  }
  FSend.Failed = error || FApi.ContemErros();
  if (error)
    FSend.FailureReason = ThreadErrorMessage(error);
  else if (FApi.ContemErros())
    FSend.FailureReason = FApi.LastError().empty() ? Text(MsgServicoRecusouEnvio) : FApi.LastError();
  ThreadEnd_doSynchronizeSend(error);
}

void TSendPackages::ThreadEnd_doSynchronizeSend(const std::exception_ptr& error) {
  std::string message;
  if (error) {
    FThreadSendError = true;
    message = ThreadErrorMessage(error);
    if (FAutoMode) {
      AddMsg(MsgErroNoEnvio(message), TMsgTypes::mtError);
    } else {
      const std::string kind = ErrorKindName(error);
      AddMsg(kind.empty() ? message : MsgErroDeTipo(kind, message), TMsgTypes::mtError);
    }
  }
  FConfig.SetEnviando(false);
  FDisplay.SendEnded(error ? &message : nullptr);
}

void TSendPackages::SendPackage() {
  // Before the claim and the fetch: a send that cannot reach the service takes nothing.
  FApi.CheckSettings();
  // A dry run writes nothing to the ERP and posts nothing: it needs no claim.
  if (DoNotSend()) return SendClaimedPackage();
  ClaimPackage();
  try {
    ReloadPackageRow();
    SendClaimedPackage();
  } catch (...) {
    ReleaseClaim();
    throw;
  }
  ReleaseClaim();
}

void TSendPackages::SendClaimedPackage() {
  if (!FForm->tPacotePendente.IsEmpty() && FForm->tPacotePendente.FieldByName("ENVIADO").AsInteger() == 1) {
    AddMsg(Text(MsgPacoteJaEnviado), TMsgTypes::mtWarning);
    FSend.NothingLeft = true;
    return;
  }
  ReadStageFlags();
  const TPerStage<int> flagsRead = FSend.Integracao;
  UpdateProgressUI(0, 0, Text(MsgRecebendoPacotes));
  TPayloadFetcher fetcher(FModule.ConnectionSettings(), static_cast<double>(FSend.Package.Id), flagsRead);
  // The first payload is had before anything is posted: a package whose data cannot be read
  // is neither posted nor written back.
  if (const std::optional<std::size_t> first = fetcher.Next()) ShowFetched(fetcher, *first);

  AddMsg(Text(MsgRecebendoToken), TMsgTypes::mtSuccess);
  UpdateProgressUI(0, 0, Text(MsgRecebendoToken));
  if (FApi.Token().empty()) FApi.SetToken(FApi.GetToken());
  ChangeLastMsg(Text(MsgOk), TMsgTypes::mtSuccess);

  FApi.SetContemErros(false);
  if (!DoNotSend())
    FRecorder = std::make_unique<TIntegrationIdRecorder>(FModule.ConnectionSettings(), FSend.Package.Id,
                                                         FClaim ? FClaim->Id() : std::string(), RecordsWaiting);
  TSendLog log;
  try {
    SendStages(fetcher, flagsRead, log);
    if (FWriteJsonToFile) WriteJsonFile(log.ToJson(), "_LOG_ENVIO_" + FileDate() + "_array.json");
  } catch (...) {
    // What was accepted before the error is recorded first; the stage in progress (its flag
    // is set only once it is accepted whole) and the package are not marked as sent.
    FinishRecords();
    FRecorder.reset();
    FApi.SetContemErros(true);
    try {
      WriteBack(log);
    } catch (const std::exception& e) {
      AddNotice(MsgErroAoGravarResultado(e.what()), TMsgTypes::mtError);
    }
    throw;
  }
  FRecorder.reset();  // each stage has waited for its records
  WriteBack(log);
}

void TSendPackages::ClaimPackage() {
  FClaim = std::make_unique<TPackageClaim>(Server(), FSend.Package.Id, ClaimOwner(),
                                           [this](const std::string& text) { AddNotice(text, TMsgTypes::mtWarning); });
  try {
    FClaim->Take();
  } catch (...) {
    FClaim.reset();
    throw;
  }
  FForm->SetClaim(FSend.Package.Id, FClaim->Id());
}

void TSendPackages::EnsureClaimHeld() {
  if (FClaim) FClaim->EnsureHeld();
}

// The send-log entries of the send are written with its claim, so they are written before
// it is let go.
void TSendPackages::ReleaseClaim() {
  if (!FClaim) return;
  WaitLogEnvio();
  FForm->SetClaim(0, std::string());
  FClaim->Release();
  FClaim.reset();
}

// Who holds the claim, as a second send is told; the server keeps 100 characters of it.
std::string TSendPackages::ClaimOwner() const {
  constexpr int ClaimOwnerCharacters = 100;
  return FitToSize(MsgDonoDaReserva(FConfig.Usuario(), HostName(), ProcessId()), ClaimOwnerCharacters);
}

void TSendPackages::ReloadPackageRow() {
  FModule.LoadTable(FForm->tPacotePendente, Server().PacotePendente(static_cast<double>(FSend.Package.Id)));
}

void TSendPackages::RecordStage(std::size_t stage) {
  if (!DoNotSend()) {
    const TStageSend& send = StageSends[stage];
    TMemTable& row = FForm->tPacotePendente;
    row.Edit();
    try {
      SetField(row, send.FlagColumn, std::int64_t{1});
      if (send.PackageIdColumn) SetField(row, send.PackageIdColumn, FApi.IdIntegracao(StageList[stage].Resource));
    } catch (...) {
      row.Cancel();
      throw;
    }
    row.Post();
  }
  // Only once the row holds it: a send that fails here writes the stage back as not sent.
  FSend.Integracao[stage] = 1;
}

void TSendPackages::ReadStageFlags() {
  TMemTable& row = FForm->tPacotePendente;
  if (row.IsEmpty()) throw EDataError(MsgPacoteSemLinha(FSend.Package.Id));
  FSend.Company = row.FieldByName("CODIGO_EMPRESA").AsInteger();
  for (std::size_t i = 0; i < StageCount; ++i) {
    FSend.Integracao[i] = static_cast<int>(row.FieldByName(StageSends[i].FlagColumn).AsInteger());
    FSend.Tally[i].AlreadySent = FSend.Integracao[i] != 0;
    if (StageSends[i].PackageIdColumn)
      FApi.SetIdIntegracao(StageList[i].Resource, row.FieldByName(StageSends[i].PackageIdColumn).AsString());
  }
}

void TSendPackages::ShowFetched(TPayloadFetcher& fetcher, std::size_t stage) {
  AddMsg(MsgRecebendoDados(StageSends[stage].Caption), TMsgTypes::mtSuccess);
  fetcher.Wait(stage);
  ChangeLastMsg(Text(MsgOk), TMsgTypes::mtSuccess);
}

TJsonArrayReply TSendPackages::AwaitPayload(TPayloadFetcher& fetcher, std::size_t stage) {
  if (!fetcher.Fetched(stage)) ShowFetched(fetcher, stage);
  TJsonArrayReply payload = fetcher.Take(stage);
  FSend.Tally[stage].Elements = payload.Items;
  return payload;
}

void TSendPackages::SendStages(TPayloadFetcher& fetcher, const TPerStage<int>& flagsRead, TSendLog& log) {
  for (std::size_t i = 0; i < StageCount; ++i) {
    if (flagsRead[i] != 0) continue;
    const TJsonArrayReply payload = AwaitPayload(fetcher, i);
    AddMsg(MsgEnviandoDados(StageSends[i].Caption), TMsgTypes::mtSuccess);
    log.BeginStage(ResourceOf(i));
    SendStage(i, payload, log);
    log.EndStage();
  }
}

void TSendPackages::SendStage(std::size_t stage, const TJsonArrayReply& payload, TSendLog& log) {
  if (FApi.ContemErros()) {
    ChangeLastMsg(Text(MsgCancelado), TMsgTypes::mtWarning);
    return;
  }
  const std::string resource = ResourceOf(stage);
  if (!IsArrayStage(resource)) {
    SendElements(stage, payload.Value, log);
    if (!FApi.ContemErros()) RecordStage(stage);
    return;
  }
  UpdateProgressUI(0, 0, MsgEnviandoArray(resource, payload.Items));
  if (FWriteJsonToFile) {
    const std::string fileName = resource + "_" + FileDate() + "_1_array.json";
    if (payload.Text)
      WriteJsonText(*payload.Text, fileName);
    else
      WriteJsonFile(payload.Value, fileName);
    if (DoNotSend()) ChangeLastMsg(Text(MsgOk), TMsgTypes::mtSuccess);
  }
  if (DoNotSend()) return;
  PostArray(stage, payload, log);
  if (!FApi.ContemErros()) RecordStage(stage);
}

void TSendPackages::PostArray(std::size_t stage, const TJsonArrayReply& payload, TSendLog& log) {
  const std::string resource = ResourceOf(stage);
  // The server's text in its ASCII form is the body the value would be encoded to.
  const std::string body = payload.Text ? AsciiOfWrittenForm(*payload.Text) : EncodeRequestBody(payload.Value);
  EnsureClaimHeld();
  const TPostOutcome outcome =
      FApi.Post(resource, body, IdempotencyKey(FSend.Company, FSend.Package.Id, resource, "array", body));
  ShowOutcome(stage, outcome);
  Tally(stage, payload.Items, outcome.Result);
  log.AddPost(outcome.Answer, "request_" + resource, body);
}

// One element's post: its key in the package (id_pk, or its place without one), the name
// of its echo in the log and its body.
struct TSendPackages::TElementPost {
  std::int64_t IdPk = 0;
  std::string EchoName;
  std::string Body;
  std::string IdempotencyKey;
};

bool TSendPackages::StopPosting() const { return FApi.ContemErros() || (FRecorder && FRecorder->Failed()); }

void TSendPackages::SendElements(std::size_t stage, const TJsonValue& payload, TSendLog& log) {
  const std::string resource = ResourceOf(stage);
  const int total = static_cast<int>(payload.Size());
  int count = 0;
  // One post at a time, the next waits ready behind the one in flight and goes from its lane
  // as soon as that one is recorded (PostInTurn); a wider window starts each post itself.
  const bool oneAtATime = FApi.ParallelPosts() == 1 && FRecorder;
  TPostWindow window(static_cast<std::size_t>(FApi.ParallelPosts()), oneAtATime ? 1 : 0);
  FPostFailed = false;
  std::deque<std::shared_ptr<const TElementPost>> started;  // in flight, in the elements' order
  std::exception_ptr failure;
  using TTaken = std::pair<std::shared_ptr<const TElementPost>, TPostWindow::TEnded>;
  std::vector<TTaken> taken;  // ended, not yet accounted for
  const auto takeOldest = [&] {
    taken.emplace_back(std::move(started.front()), window.TakeOldest());
    started.pop_front();
  };
  const auto accountForTaken = [&] {
    for (const auto& [post, ended] : taken) {
      if (ended.Error && !failure) failure = ended.Error;
      if (!failure) EndElementPost(stage, *post, *ended.Outcome, log);
    }
    taken.clear();
  };
  try {
    for (const TJsonValue& element : payload.Items()) {
      if (StopPosting() || failure) break;
      if (!element.IsObject()) continue;
      ++count;
      UpdateProgressUI(count, total, std::string());
      auto post = std::make_shared<TElementPost>();
      post->IdPk = IdPkOf(element);
      if (FWriteJsonToFile) WriteJsonFile(element, fmt::format("{}_{}_{}_obj.json", resource, FileDate(), count));
      if (DoNotSend()) continue;
      post->EchoName = "request_" + resource + "_id_" + std::to_string(post->IdPk);
      post->Body = EncodeRequestBody(element);
      const std::string elementKey = post->IdPk > 0 ? std::to_string(post->IdPk) : "n" + std::to_string(count);
      post->IdempotencyKey = IdempotencyKey(FSend.Company, FSend.Package.Id, resource, elementKey, post->Body);
      // The next post goes out as soon as there is room; what ended is accounted for while
      // it is in flight.
      while (window.Full()) takeOldest();
      if (!oneAtATime) WaitForUnrecordedBelowLimit(started.size());
      if (StopPosting() || std::any_of(taken.begin(), taken.end(), [](const TTaken& t) { return t.second.Error; }))
        break;
      if (oneAtATime) {
        window.Start([this, stage, post] { return PostInTurn(stage, *post); });
      } else {
        EnsureClaimHeld();
        window.Start([this, stage, post] { return PostElement(stage, *post); });
      }
      started.push_back(std::move(post));
      accountForTaken();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The posts in flight end, and are accounted for, whatever stopped the loop.
  while (!window.Empty()) takeOldest();
  accountForTaken();
  if (failure) std::rethrow_exception(failure);
  if (FRecorder) FRecorder->Drain();
  if (DoNotSend() || !FApi.ContemErros()) ChangeLastMsg(Text(MsgOk), TMsgTypes::mtSuccess);
}

// Never more than `api_parallel_posts` elements are unrecorded at once, counting those in
// flight (`inFlight`, or ended and not yet taken) and those whose records wait: with one post
// at a time an element is recorded before the next is posted, so a send that is killed
// leaves at most the window to post again under the same keys.
void TSendPackages::WaitForUnrecordedBelowLimit(std::size_t inFlight) {
  const auto limit = static_cast<std::size_t>(FApi.ParallelPosts());
  if (FRecorder && inFlight < limit) FRecorder->WaitUntilAtMost(limit - 1 - inFlight);
}

// The post that waited ready behind the one before it: it goes once every element before
// it is recorded, and only if the send still posts (the one before it neither refused nor
// failed, no record failed) and its claim still holds; otherwise it ends as not sent.
TPostOutcome TSendPackages::PostInTurn(std::size_t stage, const TElementPost& post) {
  try {
    FRecorder->WaitUntilAtMost(0);
    if (StopPosting() || FPostFailed) return {};
    EnsureClaimHeld();
    return PostElement(stage, post);
  } catch (...) {
    FPostFailed = true;
    throw;
  }
}

TPostOutcome TSendPackages::PostElement(std::size_t stage, const TElementPost& post) {
  const std::string resource = ResourceOf(stage);
  TPostOutcome outcome = FApi.Post(resource, post.Body, post.IdempotencyKey);
  if (outcome.Result == TPostResult::Accepted && post.IdPk > 0 && FRecorder)
    FRecorder->Add(resource, post.IdPk, outcome.Receipt);
  return outcome;
}

void TSendPackages::EndElementPost(std::size_t stage, const TElementPost& post, const TPostOutcome& outcome,
                                   TSendLog& log) {
  // Not sent: another post of the window was refused first.
  if (outcome.Result == TPostResult::Cancelled) return;
  ShowOutcome(stage, outcome);
  Tally(stage, 1, outcome.Result);
  log.AddPost(outcome.Answer, post.EchoName, post.Body);
}

void TSendPackages::Tally(std::size_t stage, std::size_t elements, TPostResult result) {
  if (result == TPostResult::Accepted) FSend.Tally[stage].Sent += elements;
  if (result == TPostResult::Refused) FSend.Tally[stage].Refused += elements;
}

void TSendPackages::ShowOutcome(std::size_t stage, const TPostOutcome& outcome) {
  const bool wholeArray = StageList[stage].Posting == TStagePosting::WholeArray;
  switch (outcome.Result) {
    case TPostResult::Accepted:
      if (wholeArray) ChangeLastMsg(Text(MsgOk), TMsgTypes::mtSuccess);
      return;
    case TPostResult::Cancelled:
      if (wholeArray) ChangeLastMsg(Text(MsgCancelado), TMsgTypes::mtWarning);
      return;
    case TPostResult::Refused: break;
  }
  const std::string mark =
      outcome.WithoutReceipt() ? Text(MsgErroSemRecibo) : MsgErroStatus(outcome.Status);
  ChangeLastMsg(mark, TMsgTypes::mtError);
  for (const std::string& message : outcome.Messages) {
    AddNotice(MsgErroDoServico(message), TMsgTypes::mtError);
    LogEnvio(FSend.Package.Id, ResourceOf(stage), outcome.Status, std::string(MsgStatusErro), message);
  }
}

void TSendPackages::FinishRecords() {
  if (!FRecorder) return;
  try {
    FRecorder->Drain();
  } catch (const std::exception& e) {
    AddNotice(MsgErroAoGravarResultado(e.what()), TMsgTypes::mtError);
  }
}

void TSendPackages::WriteBack(TSendLog& log) {
  if (DoNotSend()) return;
  // The log's text moves into the row: a large package's log is not held twice more.
  std::string whole = log.TakeText();
  const std::size_t wholeSize = whole.size();
  try {
    WritePackageRow(std::move(whole));
  } catch (const ERestClientError& error) {
    if (!RefusedAsTooLarge(error)) throw;
    // The row is written all the same, flags and outcome with it: only the bodies are left
    // out of the log, and the payload files keep them when the send writes them.
    AddMsg(MsgLogDoEnvioGrandeDemais(wholeSize), TMsgTypes::mtWarning);
    WritePackageRow(log.TextWithoutBodies());
  }
}

void TSendPackages::WritePackageRow(std::string logText) {
  TMemTable& row = FForm->tPacotePendente;
  row.Edit();
  try {
    SetField(row, "ENVIADO", std::int64_t{FApi.ContemErros() ? 0 : 1});
    SetField(row, "DATA_ENVIO", TDateTime::Now());
    SetField(row, "USUARIO_ENVIO", FConfig.Usuario());
    SetField(row, "LOG_ENVIO", std::move(logText));
    for (std::size_t i = 0; i < StageCount; ++i) {
      SetField(row, StageSends[i].FlagColumn, std::int64_t{FSend.Integracao[i]});
      if (StageSends[i].PackageIdColumn)
        SetField(row, StageSends[i].PackageIdColumn, FApi.IdIntegracao(StageList[i].Resource));
    }
  } catch (...) {
    row.Cancel();
    throw;
  }
  row.Post();
}

// ---------------------------------------------------------------------------------------
// Payload files

std::string TSendPackages::FileDate() const {
  std::string date = FSend.Package.DataApuracao.ToIsoDate();
  std::erase(date, '-');
  return date;
}

void TSendPackages::WriteJsonFile(const TJsonValue& value, const std::string& fileName) {
  WriteJsonText(value.ToString(), fileName);
}

void TSendPackages::WriteJsonText(std::string_view text, const std::string& fileName) {
  std::error_code error;
  const std::filesystem::path root = FJsonRoot.empty() ? std::filesystem::current_path(error) : FJsonRoot;
  const std::filesystem::path folder = root / "json" / FSend.Package.DataApuracao.ToIsoDate();
  if (error) {
    AddNotice(MsgPastaJsonNaoCriada(folder.string(), error.message()), TMsgTypes::mtWarning);
    return;
  }
  // The payloads name animals, lots and customers: readable by the user who sent them only.
  try {
    CreatePrivateFolder(folder);
    WritePrivateFile(folder / fileName, std::string(text) + '\n', TFileSync::None);
  } catch (const std::exception& failure) {
    AddNotice(MsgArquivoJsonNaoGravado(failure.what()), TMsgTypes::mtWarning);
  }
}

// ---------------------------------------------------------------------------------------
// The send log

void TSendPackages::LogEnvio(std::int64_t packageId, const std::string& process, int errorCode,
                             const std::string& status, const std::string& message) {
  {
    std::lock_guard lock(FLogLock);
    FLogQueue.push_back({packageId, process, errorCode, status, message});
  }
  // The writer and WaitLogEnvio wait on the same condition variable, so all are woken; a single
  // wake-up could reach the wrong one.
  FLogChanged.notify_all();
}

void TSendPackages::WaitLogEnvio() {
  std::unique_lock lock(FLogLock);
  // An entry being written has already left the queue, so an empty queue alone does not mean that
  // the work is done.
  FLogChanged.wait(lock, [this] { return FLogQueue.empty() && !FLogBusy; });
}

void TSendPackages::LogWriterLoop() {
  std::unique_lock lock(FLogLock);
  for (;;) {
    FLogChanged.wait(lock, [this] { return FLogStop || !FLogQueue.empty(); });
    if (FLogQueue.empty()) return;  // stopping, and nothing left to write
    const TLogEntry entry = std::move(FLogQueue.front());
    FLogQueue.pop_front();
    FLogBusy = true;
    lock.unlock();
    try {
      WriteLogEntry(entry);
    } catch (const std::exception& e) {
      FLogEnvioFailed = true;
      AddNotice(MsgErroAoGravarLogEnvio(e.what()), TMsgTypes::mtError);
    }
    lock.lock();
    FLogBusy = false;
    FLogChanged.notify_all();
  }
}

void TSendPackages::WriteLogEntry(const TLogEntry& entry) {
  TMemTable& log = FForm->tLogEnvio;
  TMemTable& sequence = FForm->tSeqLogEnvio;
  if (!log.Active()) FModule.LoadTable(log, Server().LogEnvio(static_cast<double>(entry.PackageId)));
  FModule.LoadTable(sequence, Server().GetSequence(Text(SeqLogEnvio)));
  if (sequence.IsEmpty()) throw EDataError(MsgSequenciaSemValor(SeqLogEnvio));
  log.Append();
  try {
    const auto text = [&](std::string_view field, const std::string& value) {
      SetField(log, field, FitToSize(value, log.Fields()[log.FieldIndexOrThrow(field)].Size));
    };
    SetField(log, "ID_TB_APURACAO_LOGENVIO", sequence.FieldByName("ID").Value());
    SetField(log, "ID_TB_APURACAO", entry.PackageId);
    SetField(log, "DATA", TDateTime::Now());
    text("PROCESSO", entry.Process);
    SetField(log, "CODIGO_ERRO", std::int64_t{entry.ErrorCode});
    text("STATUS", entry.Status);
    text("MENSAGEM", entry.Message);
  } catch (...) {
    log.Cancel();
    throw;
  }
  log.Post();
}

}  // namespace korvane
