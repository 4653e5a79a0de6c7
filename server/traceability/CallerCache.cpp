/*
 * Keeps two maps behind one mutex, each entry stamped with the time it was stored. Find and Keep
 * do the work for both kinds, and the public methods only choose the map and build the key. The
 * age is judged on reading, with the lifetime the reader passes, so an expired entry stays in
 * memory until it is looked up or the map fills.
 */
#include "server/traceability/CallerCache.h"

#include "platform/common/Text.h"

#include <utility>

namespace korvane {

namespace {

// Only the alias is folded: "erp" and "Scott" give "ERP", a newline, "Scott". The separator keeps
// alias "AB" with user "C" apart from "A" with "BC".
std::string CompaniesKey(std::string_view alias, std::string_view dbUser) {
  return Upper(alias) + '\n' + std::string(dbUser);
}

}  // namespace

// Reads FClock without locking; Find and Keep call it with FLock held, and the mutex is not
// recursive.
std::chrono::steady_clock::time_point TCallerCache::Now() const {
  return FClock ? FClock() : std::chrono::steady_clock::now();
}

void TCallerCache::SetClock(TClock clock) {
  std::lock_guard lock(FLock);
  FClock = std::move(clock);
}

template <class TValue>
std::optional<TValue> TCallerCache::Find(TEntries<TValue>& entries, std::string_view key,
                                         std::chrono::seconds lifetime) {
  std::lock_guard lock(FLock);
  const auto found = entries.find(key);
  if (found == entries.end()) return std::nullopt;
  // An entry exactly as old as the lifetime has already expired, so a zero lifetime never hits.
  if (Now() - found->second.Kept >= lifetime) {
    entries.erase(found);
    return std::nullopt;
  }
  return found->second.Value;
}

template <class TValue>
void TCallerCache::Keep(TEntries<TValue>& entries, std::string key, const TValue& value,
                        std::chrono::seconds lifetime) {
  if (lifetime <= std::chrono::seconds::zero()) return;
  std::lock_guard lock(FLock);
  const auto now = Now();
  // Replacing an existing key does not grow the map, so only a new key triggers the clean-up.
  if (entries.size() >= MaxEntries && !entries.contains(key)) {
    std::erase_if(entries, [&](const auto& entry) { return now - entry.second.Kept >= lifetime; });
    if (entries.size() >= MaxEntries) entries.clear();
  }
  entries.insert_or_assign(std::move(key), TEntry<TValue>{value, now});
}

std::optional<TDataSet> TCallerCache::User(std::string_view email, std::chrono::seconds lifetime) {
  return Find(FUsers, email, lifetime);
}

void TCallerCache::KeepUser(std::string_view email, const TDataSet& row, std::chrono::seconds lifetime) {
  if (row.RowCount() > 0) Keep(FUsers, std::string(email), row, lifetime);
}

void TCallerCache::ForgetUser(std::string_view email) {
  std::lock_guard lock(FLock);
  if (const auto found = FUsers.find(email); found != FUsers.end()) FUsers.erase(found);
}

std::optional<TCallerCache::TCompanies> TCallerCache::Companies(std::string_view alias, std::string_view dbUser,
                                                                std::chrono::seconds lifetime) {
  return Find(FCompanies, CompaniesKey(alias, dbUser), lifetime);
}

void TCallerCache::KeepCompanies(std::string_view alias, std::string_view dbUser, const TCompanies& companies,
                                 std::chrono::seconds lifetime) {
  Keep(FCompanies, CompaniesKey(alias, dbUser), companies, lifetime);
}

void TCallerCache::ForgetCompanies(std::string_view alias, std::string_view dbUser) {
  std::lock_guard lock(FLock);
  FCompanies.erase(CompaniesKey(alias, dbUser));
}

}  // namespace korvane
