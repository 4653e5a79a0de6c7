#include "client/sending/IntegrationIdRecorder.h"

#include "client/shell/ClientClasses.Korvane.h"
#include "client/shell/Messages.h"
#include "platform/data/DataError.h"
#include "platform/data/DeltaList.h"
#include "platform/data/MemTable.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace korvane {

namespace {

// Where each per-element stage keeps its elements' integration ids: the row reader of the
// stage, the name of its row table (the delta's name) and the column.
struct TElementRows {
  std::string_view Stage;
  TDataSetList (TKorvaneClient::*Read)(double);
  std::string_view Table;
  std::string_view Column;
};

constexpr TElementRows ElementRows[] = {
    {"processados", &TKorvaneClient::ProcessadosUpd, "tProcessadosUpd", "ID_INTEGRACAO_PROCESSO"},
    {"caixas", &TKorvaneClient::CaixasUpd, "tCaixasUpd", "ID_INTEGRACAO_CAIXAS"},
    {"movimentacoes", &TKorvaneClient::MoviPedidoUpd, "tMoviPedidoUpd", "ID_INTEGRACAO_MOVIMENTACAO"},
};

std::size_t ElementStageIndex(std::string_view stage) {
  for (std::size_t i = 0; i < std::size(ElementRows); ++i)
    if (ElementRows[i].Stage == stage) return i;
  throw EDataError(std::string(stage) + " is no per-element stage");
}

// The key of another row, of the same type as the one the server gave.
TFieldValue KeyLike(const TFieldValue& sample, std::int64_t idPk) {
  if (std::holds_alternative<double>(sample)) return static_cast<double>(idPk);
  if (std::holds_alternative<std::string>(sample)) return std::to_string(idPk);
  return idPk;
}

const TFieldDef& FieldOf(const TMemTable& table, std::string_view name) {
  return table.Fields()[table.FieldIndexOrThrow(name)];
}

}  // namespace

TIntegrationIdRecorder::TIntegrationIdRecorder(const TRestConnectionSettings& settings, std::int64_t package,
                                               std::string claim, std::size_t bound)
    : FConnection(settings), FPackage(package), FClaim(std::move(claim)), FBound(std::max<std::size_t>(1, bound)) {
  FWriter = std::thread([this] { WriterLoop(); });
}

TIntegrationIdRecorder::~TIntegrationIdRecorder() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  FWriter.join();
}

void TIntegrationIdRecorder::Add(std::string_view stage, std::int64_t idPk, std::string integrationId) {
  const std::size_t index = ElementStageIndex(stage);
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FWaiting.size() < FBound; });
  FWaiting.push_back({index, idPk, std::move(integrationId)});
  // With nothing being written the record goes at once on the caller's thread: the way
  // from a post to its record (and, one post at a time, to the next post) then passes no
  // other thread. Records added meanwhile wait for the writer's thread, in batches.
  if (FWriting || FFailure || FWaiting.size() > 1) {
    FChanged.notify_all();
    return;
  }
  WriteWaiting(lock);
}

void TIntegrationIdRecorder::WaitUntilAtMost(std::size_t count) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return FFailure || FWaiting.size() + FBeingWritten <= count; });
}

bool TIntegrationIdRecorder::Failed() const {
  std::lock_guard lock(FLock);
  return FFailure != nullptr;
}

void TIntegrationIdRecorder::Drain() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FWaiting.empty() && !FWriting; });
  if (FFailure && !FFailureTaken) {
    FFailureTaken = true;
    std::rethrow_exception(FFailure);
  }
}

void TIntegrationIdRecorder::WriterLoop() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return !FWriting && (FStop || !FWaiting.empty()); });
    if (FWaiting.empty()) return;  // stopping, and nothing left to write
    if (FFailure) {
      // The send stops at the first failure: what waits is posted again, under the same keys,
      // by the next send.
      FWaiting.clear();
      FChanged.notify_all();
      continue;
    }
    WriteWaiting(lock);
  }
}

// With FLock held (by `lock`) and nothing being written: writes the records waiting now, up
// to the first of another stage, as one batch, FLock let go meanwhile.
void TIntegrationIdRecorder::WriteWaiting(std::unique_lock<std::mutex>& lock) {
  const std::size_t stage = FWaiting.front().Stage;
  const auto end = std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TRecord& r) { return r.Stage != stage; });
  // FWaiting never holds more than FBound, so neither does a batch.
  std::deque<TRecord> batch(std::make_move_iterator(FWaiting.begin()), std::make_move_iterator(end));
  FWaiting.erase(FWaiting.begin(), end);
  FWriting = true;
  FBeingWritten = batch.size();
  FChanged.notify_all();  // room for the posts waiting to add theirs
  lock.unlock();
  std::exception_ptr failure;
  try {
    WriteBatch(batch);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure && !FFailure) FFailure = failure;
  FWriting = false;
  FBeingWritten = 0;
  FChanged.notify_all();
}

// The stage's row table as the first row read shows it: its key field and the column.
const TIntegrationIdRecorder::TRowTable& TIntegrationIdRecorder::RowTableOf(std::size_t stage, std::int64_t idPk) {
  TRowTable& rows = FRowTables[stage];
  if (rows.Known) return rows;
  TKorvaneClient server(FConnection);
  TMemTable table;
  table.LoadFrom((server.*ElementRows[stage].Read)(static_cast<double>(idPk)).First());
  const auto key = std::find_if(table.Fields().begin(), table.Fields().end(), [](const TFieldDef& f) { return f.Key; });
  if (key == table.Fields().end() || table.IsEmpty())
    throw EDataError(MsgLinhaDoElementoNaoEncontrada(idPk, ElementRows[stage].Table));
  rows.Key = *key;
  rows.Column = FieldOf(table, ElementRows[stage].Column);
  rows.KeySample = table.Value(table.FieldIndexOrThrow(key->Name));
  rows.Known = true;
  return rows;
}

// One change per record, as an edit of the row's identifier column alone would give it;
// written in one transaction, only while the claim holds.
void TIntegrationIdRecorder::WriteBatch(const std::deque<TRecord>& batch) {
  const std::size_t stage = batch.front().Stage;
  const TRowTable& rows = RowTableOf(stage, batch.front().IdPk);
  TDelta delta;
  delta.Fields = {rows.Key, rows.Column};
  for (const TRecord& record : batch) {
    TChange change;
    change.Kind = TChangeKind::Update;
    change.Old = {{rows.Key.Name, KeyLike(rows.KeySample, record.IdPk)}};
    change.New = {{rows.Column.Name, TFieldValue(record.IntegrationId)}};
    delta.Changes.push_back(std::move(change));
  }
  TDeltaList deltas;
  deltas.Add(std::string(ElementRows[stage].Table), std::move(delta));
  TKorvaneClient(FConnection).ApplyClaimedChanges(static_cast<double>(FPackage), FClaim, deltas);
}

}  // namespace korvane
