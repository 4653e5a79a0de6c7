#include "platform/rest/RestSession.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

thread_local TRestSession* CurrentSessionOfThread = nullptr;

constexpr std::size_t RandomIdentifierBytes = 16;

}  // namespace

TRestSession::TRestSession(std::string id) : FId(std::move(id)) {}

std::optional<std::string> TRestSession::Value(std::string_view key) const {
  std::lock_guard lock(FLock);
  auto found = FValues.find(key);
  if (found == FValues.end()) return std::nullopt;
  return found->second;
}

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
  auto& slot = FSlots[className];
  if (!slot) slot = std::make_shared<TInstanceSlot>();
  return slot;
}

void TRestSession::ReleaseInstances() {
  std::map<std::string, std::shared_ptr<TInstanceSlot>, std::less<>> slots;
  {
    std::lock_guard lock(FLock);
    slots.swap(FSlots);
  }
  // The slots go here; a request still running on an instance holds its slot, so that
  // instance goes when the request returns.
}

TCurrentSessionScope::TCurrentSessionScope(TRestSession* session)
    : FPrevious(CurrentSessionOfThread) {
  CurrentSessionOfThread = session;
}

TCurrentSessionScope::~TCurrentSessionScope() { CurrentSessionOfThread = FPrevious; }

TSessionManager::TSessionManager(std::chrono::milliseconds idleTimeout, TNow now)
    : FIdleTimeoutMs(idleTimeout.count()), FNow(std::move(now)) {}

TSessionManager::~TSessionManager() {
  StopReaper();
  CloseAll();
}

std::string NewRandomIdentifier() {
  unsigned char bytes[RandomIdentifierBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("The random source failed to produce an identifier");
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string id;
  for (const unsigned char byte : bytes) {
    id += Hex[byte >> 4];
    id += Hex[byte & 0x0F];
  }
  return id;
}

void TSessionManager::SetClock(TNow now) {
  std::lock_guard lock(FLock);
  FNow = std::move(now);
}

TSessionManager::TClock::time_point TSessionManager::Now() const { return FNow ? FNow() : TClock::now(); }

std::shared_ptr<TRestSession> TSessionManager::NewSession() const {
  return std::make_shared<TRestSession>(NewRandomIdentifier());
}

void TSessionManager::Register(const std::shared_ptr<TRestSession>& session) {
  std::lock_guard lock(FLock);
  FSessions.insert_or_assign(session->Id(), TEntry{session, Now()});
}

std::shared_ptr<TRestSession> TSessionManager::Find(std::string_view id) {
  std::shared_ptr<TRestSession> expired;
  {
    std::lock_guard lock(FLock);
    auto found = FSessions.find(id);
    if (found == FSessions.end()) return nullptr;
    const auto now = Now();
    if (now - found->second.LastUsed < IdleTimeout()) {
      found->second.LastUsed = now;
      return found->second.Session;
    }
    expired = std::move(found->second.Session);
    FSessions.erase(found);
  }
  expired->ReleaseInstances();
  return nullptr;
}

std::int64_t TSessionManager::RemainingMs(std::string_view id) const {
  std::lock_guard lock(FLock);
  auto found = FSessions.find(id);
  if (found == FSessions.end()) return 0;
  const auto left = IdleTimeout() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Now() - found->second.LastUsed);
  return std::max<std::int64_t>(0, left.count());
}

std::int64_t TSessionManager::Touch(std::string_view id) {
  std::lock_guard lock(FLock);
  auto found = FSessions.find(id);
  if (found == FSessions.end()) return 0;
  found->second.LastUsed = Now();
  return IdleTimeout().count();
}

void TSessionManager::CloseAll() {
  std::map<std::string, TEntry, std::less<>> ended;
  {
    std::lock_guard lock(FLock);
    ended.swap(FSessions);
  }
  for (auto& [id, entry] : ended) entry.Session->ReleaseInstances();
}

std::size_t TSessionManager::Count() const {
  std::lock_guard lock(FLock);
  return FSessions.size();
}

void TSessionManager::EndExpired() {
  std::vector<std::shared_ptr<TRestSession>> ended;
  {
    std::lock_guard lock(FLock);
    const auto now = Now();
    for (auto entry = FSessions.begin(); entry != FSessions.end();) {
      if (now - entry->second.LastUsed >= IdleTimeout()) {
        ended.push_back(std::move(entry->second.Session));
        entry = FSessions.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (auto& session : ended) session->ReleaseInstances();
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
  FReaperWake.notify_all();
  FReaper.join();
  std::lock_guard lock(FReaperLock);
  FReaper = std::thread();
}

void TSessionManager::ReaperLoop() {
  // Checking a few times per time-out keeps an idle session at most a little past it.
  const auto interval = std::clamp<std::chrono::milliseconds>(IdleTimeout() / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(1000));
  std::unique_lock lock(FReaperLock);
  while (!FReaperStopping) {
    FReaperWake.wait_for(lock, interval, [this] { return FReaperStopping; });
    if (FReaperStopping) break;
    lock.unlock();
    EndExpired();
    lock.lock();
  }
}

}  // namespace korvane
