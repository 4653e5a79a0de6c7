/*
 * Keeps the sessions of remote callers: their values and instances, the table that finds them by
 * id, and the thread that ends idle ones. A request enters through Begin or BeginNew, which count
 * it as busy, and leaves through TRequest::Finish, from which the idle time runs. The table and
 * the recency list share one lock and change together, the list running from the least recently
 * used session. Sessions leave the table under that lock but are ended after it is released,
 * because destroying their instances there would hold up the other requests. Digests of accepted
 * credentials are kept apart, under a lock of their own.
 */
#include "platform/rest/RestSession.h"

#include "platform/data/Digest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace korvane {

namespace {

thread_local TRestSession* CurrentSessionOfThread = nullptr;
thread_local std::string CurrentPeerOfThread;

constexpr std::size_t RandomIdentifierBytes = 16;

}  // namespace

TRestSession::TRestSession(std::string id) : FId(std::move(id)) {}

// Returns a copy made under the lock, so the text stays valid when another request of the session
// changes or removes the value.
std::optional<std::string> TRestSession::Value(std::string_view key) const {
  std::lock_guard lock(FLock);
  auto found = FValues.find(key);
  if (found == FValues.end()) return std::nullopt;
  return found->second;
}

// The fallback stands in for a missing key only; a value stored as empty comes back empty.
std::string TRestSession::ValueOr(std::string_view key, std::string_view fallback) const {
  return Value(key).value_or(std::string(fallback));
}

void TRestSession::SetValue(std::string key, std::string value) {
  std::lock_guard lock(FLock);
  FValues.insert_or_assign(std::move(key), std::move(value));
}

void TRestSession::RemoveValue(std::string_view key) {
  std::lock_guard lock(FLock);
  if (auto found = FValues.find(key); found != FValues.end()) FValues.erase(found);
}

TRestSession* TRestSession::Current() { return CurrentSessionOfThread; }

std::shared_ptr<TRestSession::TInstanceSlot> TRestSession::InstanceSlot(const std::string& className) {
  std::lock_guard lock(FLock);
  // A new class name gets a null slot here, filled on the next line; later calls share that slot
  // until ReleaseInstances swaps the table out.
  auto& slot = FSlots[className];
  if (!slot) slot = std::make_shared<TInstanceSlot>();
  return slot;
}

void TRestSession::ReleaseInstances() {
  std::map<std::string, std::shared_ptr<TInstanceSlot>, std::less<>> slots;
  {
    std::lock_guard lock(FLock);
    // Only the swap needs the lock: instances that go with their slots are destroyed after it is
    // released, so their destructors can still lock the session.
    slots.swap(FSlots);
  }
  // The slots go here; a request still running on an instance holds its slot, so that
  // instance goes when the request returns.
}

void TRestSession::WipeValues() {
  std::lock_guard lock(FLock);
  for (auto& [key, value] : FValues) WipeSecret(value);
  FValues.clear();
}

void TRestSession::End() {
  {
    std::lock_guard lock(FLock);
    // Set before anything is wiped, so that Begin and Find refuse the session from here on. The
    // lock is let go afterwards because the two calls below take it themselves.
    FEnded = true;
  }
  WipeValues();
  ReleaseInstances();
}

bool TRestSession::Ended() const {
  std::lock_guard lock(FLock);
  return FEnded;
}

std::string TRestSession::CurrentPeerAddress() { return CurrentPeerOfThread; }

// Scopes nest: each keeps the session and address it replaces and puts them back when it ends.
// They must therefore end in reverse order, on the thread that made them.
TCurrentSessionScope::TCurrentSessionScope(TRestSession* session, std::string peerAddress)
    : FPrevious(CurrentSessionOfThread), FPreviousPeer(std::move(CurrentPeerOfThread)) {
  CurrentSessionOfThread = session;
  CurrentPeerOfThread = std::move(peerAddress);
}

TCurrentSessionScope::~TCurrentSessionScope() {
  CurrentSessionOfThread = FPrevious;
  CurrentPeerOfThread = std::move(FPreviousPeer);
}

namespace {

// Random bytes drawn from the system's generator a block at a time: asking OpenSSL for the
// few bytes of one identifier costs more than all the rest of a short remote call. Each
// byte is handed out once and wiped as it goes.
class TRandomBlock {
public:
  // The count must not exceed the block's 1024 bytes. When fewer bytes than asked for are left,
  // they are dropped and the whole block is drawn anew; at 16 bytes an identifier, one block
  // serves 64.
  void Take(unsigned char* out, std::size_t count) {
    if (FNext + count > FBytes.size()) Refill();
    std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FNext), count, out);
    std::fill_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FNext), count, 0);
    FNext += count;
  }

private:
  void Refill() {
    // On failure FNext keeps its place, so the next Take of that size tries to refill again
    // instead of handing out used bytes.
    if (RAND_bytes(FBytes.data(), static_cast<int>(FBytes.size())) != 1)
      throw std::runtime_error("The random source failed to produce an identifier");
    FNext = 0;
  }

  std::array<unsigned char, 1024> FBytes{};
  // Starts at the block's end, so the first Take refills before it reads the initial zeros.
  std::size_t FNext = 1024;
};

// One block per thread, so Take needs no lock and no two threads draw from the same bytes.
thread_local TRandomBlock RandomOfThread;

}  // namespace

// Gives 32 upper-case hex digits for 16 random bytes, the high half of a byte first: 0x3F becomes
// "3F".
std::string NewRandomIdentifier() {
  unsigned char bytes[RandomIdentifierBytes];
  RandomOfThread.Take(bytes, sizeof bytes);
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string id(2 * sizeof bytes, '\0');
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    id[2 * i] = Hex[bytes[i] >> 4];
    id[2 * i + 1] = Hex[bytes[i] & 0x0F];
  }
  return id;
}

// ---------------------------------------------------------------------------------------
// A request in a session

TSessionManager::TRequest::TRequest(TSessionManager& owner, std::shared_ptr<TRestSession> session)
    : FOwner(&owner), FSession(std::move(session)) {}

// The source loses its owner, so the request is finished once, by the object that now holds it.
TSessionManager::TRequest::TRequest(TRequest&& other) noexcept
    : FOwner(std::exchange(other.FOwner, nullptr)), FSession(std::move(other.FSession)) {}

TSessionManager::TRequest& TSessionManager::TRequest::operator=(TRequest&& other) noexcept {
  if (this != &other) {
    // The request held so far must end before its session is replaced, or that session would stay
    // busy and never expire.
    if (FOwner) Finish(TOutcome::Failed);
    FOwner = std::exchange(other.FOwner, nullptr);
    FSession = std::move(other.FSession);
  }
  return *this;
}

TSessionManager::TRequest::~TRequest() {
  // A request dropped without Finish, as when an exception passes, counts as failed: the session
  // is released but not proven.
  if (FOwner) Finish(TOutcome::Failed);
}

std::int64_t TSessionManager::TRequest::Finish(TOutcome outcome) {
  // Clearing the owner first makes Finish work once; a second call, or one on a moved-from
  // request, returns 0.
  TSessionManager* owner = std::exchange(FOwner, nullptr);
  return owner ? owner->EndRequest(*FSession, outcome) : 0;
}

// ---------------------------------------------------------------------------------------
// The manager

TSessionManager::TSessionManager(std::chrono::milliseconds idleTimeout, TNow now)
    : FIdleTimeoutMs(idleTimeout.count()), FNow(std::move(now)), FCredentialsSalt(NewRandomIdentifier()) {
  // Thousands of one-call sessions make the table far larger than the caches, and each
  // node a lookup passes on its way is a miss: with sparse buckets a new session's
  // insertion mostly reads its empty bucket alone.
  FSessions.max_load_factor(0.25f);
}

TSessionManager::~TSessionManager() {
  // The reaper uses the table, so it must have stopped before the members go.
  StopReaper();
  CloseAll();
}

void TSessionManager::SetClock(TNow now) {
  std::lock_guard lock(FLock);
  FNow = std::move(now);
}

TSessionLimits TSessionManager::Limits() const {
  std::lock_guard lock(FLock);
  return FLimits;
}

void TSessionManager::SetLimits(TSessionLimits limits) {
  std::lock_guard lock(FLock);
  FLimits = limits;
}

// Reads FNow, so the caller must hold FLock; code that does not hold it uses LockedNow.
TSessionManager::TClock::time_point TSessionManager::Now() const { return FNow ? FNow() : TClock::now(); }

TSessionManager::TClock::time_point TSessionManager::LockedNow() const {
  std::lock_guard lock(FLock);
  return Now();
}

// A session stays on the shorter time-out until one of its requests succeeds. With 20 minutes idle
// and 1 minute for new sessions, it gets 60,000 ms at first and 1,200,000 ms once proven.
std::chrono::milliseconds TSessionManager::TimeoutOf(const TEntry& entry) const {
  return entry.Proven ? IdleTimeout() : std::min(IdleTimeout(), FLimits.NewSessionTimeout);
}

// A busy session is not idle: its time-out runs from the end of its last request.
bool TSessionManager::Expired(const TEntry& entry, TClock::time_point now) const {
  return entry.Busy == 0 && (entry.Session->Ended() || now - entry.LastUsed >= TimeoutOf(entry));
}

void TSessionManager::MarkUsed(TEntry& entry, TClock::time_point now) {
  entry.LastUsed = now;
  // Splicing moves the list node without copying it, so entry.Recency stays valid. EndExpired
  // relies on this order.
  FRecency.splice(FRecency.end(), FRecency, entry.Recency);
}

std::shared_ptr<TRestSession> TSessionManager::Remove(TEntries::iterator entry) {
  std::shared_ptr<TRestSession> session = std::move(entry->second.Session);
  // The list iterator lives in the entry, so the node is erased before the entry is. The caller
  // gets the session to end once it has released the lock.
  FRecency.erase(entry->second.Recency);
  FSessions.erase(entry);
  return session;
}

// Needs FLock held. At the limit, the least recently used session without a request makes room and
// is handed back in ended; when all are busy, nothing is added and the result is null. A limit of
// 0 counts as 1.
TSessionManager::TEntry* TSessionManager::Add(const std::shared_ptr<TRestSession>& session, int busy,
                                              std::shared_ptr<TRestSession>& ended) {
  if (FSessions.size() >= std::max<std::size_t>(FLimits.MaxSessions, 1)) {
    auto idle = std::find_if(FRecency.begin(), FRecency.end(), [](const TEntry* entry) { return entry->Busy == 0; });
    if (idle == FRecency.end()) return nullptr;
    ended = Remove(FSessions.find((*idle)->Session->Id()));
  }
  TEntry& entry = FSessions.insert_or_assign(session->Id(), TEntry{session, Now(), busy, false, {}}).first->second;
  // The list holds the entry's address, so Remove must take out both together.
  entry.Recency = FRecency.insert(FRecency.end(), &entry);
  return &entry;
}

std::shared_ptr<TRestSession> TSessionManager::NewSession() const {
  return std::make_shared<TRestSession>(NewRandomIdentifier());
}

bool TSessionManager::Register(const std::shared_ptr<TRestSession>& session) {
  std::shared_ptr<TRestSession> ended;
  bool added = false;
  {
    std::lock_guard lock(FLock);
    added = Add(session, 0, ended) != nullptr;
  }
  if (ended) ended->End();
  return added;
}

std::optional<TSessionManager::TRequest> TSessionManager::BeginNew(std::shared_ptr<TRestSession> session) {
  std::shared_ptr<TRestSession> ended;
  bool added = false;
  {
    std::lock_guard lock(FLock);
    // Entered as busy under the same lock, so another new session cannot push it out before its
    // first request runs.
    added = Add(session, 1, ended) != nullptr;
  }
  if (ended) ended->End();
  if (!added) return std::nullopt;
  return TRequest(*this, std::move(session));
}

std::optional<TSessionManager::TRequest> TSessionManager::Begin(std::string_view id) {
  std::shared_ptr<TRestSession> expired;
  {
    std::lock_guard lock(FLock);
    auto found = FSessions.find(id);
    if (found == FSessions.end()) return std::nullopt;
    const auto now = Now();
    // Expired is false for any busy session, so one ended while requests still run on it needs the
    // second test.
    if (!Expired(found->second, now) && !found->second.Session->Ended()) {
      ++found->second.Busy;
      MarkUsed(found->second, now);
      return TRequest(*this, found->second.Session);
    }
    // An ended session that is still busy stays in the table; the last EndRequest removes it.
    if (found->second.Busy == 0) expired = Remove(found);
  }
  if (expired) expired->End();
  return std::nullopt;
}

// Returns the milliseconds the session may now stay idle, or 0 when it has ended or left the
// table.
std::int64_t TSessionManager::EndRequest(TRestSession& session, TOutcome outcome) {
  std::shared_ptr<TRestSession> ended;
  std::int64_t remaining = 0;
  {
    std::lock_guard lock(FLock);
    auto found = FSessions.find(session.Id());
    // CloseAll may have emptied the table meanwhile; comparing the pointers makes sure the entry
    // is this very session.
    if (found == FSessions.end() || found->second.Session.get() != &session) return 0;
    TEntry& entry = found->second;
    entry.Busy = std::max(0, entry.Busy - 1);
    if (outcome == TOutcome::Succeeded) entry.Proven = true;
    MarkUsed(entry, Now());
    if (session.Ended()) {
      if (entry.Busy == 0) ended = Remove(found);
    } else {
      remaining = TimeoutOf(entry).count();
    }
  }
  // Ending it again clears the values and instances that requests may have stored after the first
  // End.
  if (ended) ended->End();
  return remaining;
}

// Renews the idle time as Begin does but does not mark the session busy: it may be ended while the
// caller holds it, though the object itself stays alive.
std::shared_ptr<TRestSession> TSessionManager::Find(std::string_view id) {
  std::shared_ptr<TRestSession> expired;
  {
    std::lock_guard lock(FLock);
    auto found = FSessions.find(id);
    if (found == FSessions.end()) return nullptr;
    const auto now = Now();
    if (!Expired(found->second, now) && !found->second.Session->Ended()) {
      MarkUsed(found->second, now);
      return found->second.Session;
    }
    if (found->second.Busy == 0) expired = Remove(found);
  }
  if (expired) expired->End();
  return nullptr;
}

std::int64_t TSessionManager::RemainingMs(std::string_view id) const {
  std::lock_guard lock(FLock);
  auto found = FSessions.find(id);
  if (found == FSessions.end()) return 0;
  const auto left = TimeoutOf(found->second) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Now() - found->second.LastUsed);
  // With a time-out of 1,200,000 ms and a last use 500,000 ms ago, 700,000 are left; a session
  // past its time gives 0, not a negative number.
  return std::max<std::int64_t>(0, left.count());
}

void TSessionManager::RememberCredentials(std::string_view authorization) {
  if (authorization.empty()) return;
  // Only a salted digest is kept, never the header itself. The salt is drawn per manager, so
  // KnowsCredentials must use the same one.
  std::string digest = Sha256Hex(FCredentialsSalt, authorization);
  const std::size_t room = std::max<std::size_t>(1, Limits().MaxSessions);
  const TClock::time_point now = LockedNow();
  std::lock_guard lock(FCredentialsLock);
  // Credentials already known only get a new time, so they push nothing out. Otherwise the expired
  // ones go first and, if that frees no room, the oldest.
  if (FCredentials.size() >= room && !FCredentials.contains(digest)) {
    std::erase_if(FCredentials, [&](const auto& entry) { return now - entry.second >= IdleTimeout(); });
    if (FCredentials.size() >= room)
      FCredentials.erase(std::min_element(FCredentials.begin(), FCredentials.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  FCredentials[std::move(digest)] = now;
}

bool TSessionManager::KnowsCredentials(std::string_view authorization) const {
  if (authorization.empty()) return false;
  const std::string digest = Sha256Hex(FCredentialsSalt, authorization);
  const TClock::time_point now = LockedNow();
  std::lock_guard lock(FCredentialsLock);
  const auto found = FCredentials.find(digest);
  return found != FCredentials.end() && now - found->second < IdleTimeout();
}

void TSessionManager::CloseAll() {
  TEntries ended;
  {
    std::lock_guard lock(FLock);
    // Busy sessions are taken too; their requests later find no entry and EndRequest returns 0.
    // The recency list points into the swapped entries, so it is cleared under the same lock.
    ended.swap(FSessions);
    FRecency.clear();
  }
  {
    std::lock_guard lock(FCredentialsLock);
    FCredentials.clear();
  }
  for (auto& [id, entry] : ended) entry.Session->End();
}

std::size_t TSessionManager::Count() const {
  std::lock_guard lock(FLock);
  return FSessions.size();
}

// The recency list runs from the least recently used: past the first session used within
// the shortest time-out, none can have expired.
void TSessionManager::EndExpired() {
  std::vector<std::shared_ptr<TRestSession>> ended;
  {
    std::lock_guard lock(FLock);
    const auto now = Now();
    const auto shortest = std::min(IdleTimeout(), FLimits.NewSessionTimeout);
    for (auto next = FRecency.begin(); next != FRecency.end();) {
      const TEntry& entry = **next;
      if (now - entry.LastUsed < shortest) break;
      // Steps on before Remove erases the node the iterator stood on.
      ++next;
      if (Expired(entry, now)) ended.push_back(Remove(FSessions.find(entry.Session->Id())));
    }
  }
  for (auto& session : ended) session->End();
}

void TSessionManager::StartReaper() {
  std::lock_guard lock(FReaperLock);
  if (FReaper.joinable()) return;
  FReaperStopping = false;
  FReaper = std::thread([this] { ReaperLoop(); });
}

void TSessionManager::StopReaper() {
  {
    std::lock_guard lock(FReaperLock);
    if (!FReaper.joinable()) return;
    FReaperStopping = true;
  }
  // The flag was set under the lock, so the loop cannot miss it between its test and its wait. The
  // join runs without the lock, which the loop needs in order to finish.
  FReaperWake.notify_all();
  FReaper.join();
  std::lock_guard lock(FReaperLock);
  FReaper = std::thread();
}

void TSessionManager::ReaperLoop() {
  // Checking a few times per time-out keeps an idle session at most a little past it.
  const auto shortest = std::min(IdleTimeout(), Limits().NewSessionTimeout);
  // Worked out once, when the thread starts: a shortest time-out of 200 ms gives a check every 50
  // ms, and 4 seconds or more gives one a second.
  const auto interval = std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(1000));
  std::unique_lock lock(FReaperLock);
  while (!FReaperStopping) {
    FReaperWake.wait_for(lock, interval, [this] { return FReaperStopping; });
    if (FReaperStopping) break;
    // Released while sessions end, so that StopReaper can set its flag meanwhile; the loop tests
    // it again before it waits.
    lock.unlock();
    EndExpired();
    lock.lock();
  }
}

}  // namespace korvane
