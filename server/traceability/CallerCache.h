#pragma once
// What every call of a caller reads before its own work, kept for the whole process for a
// short time: a client opens a new remote session for each call, so a session's own copy
// would never be read twice. Kept are a users-table row (by e-mail; an e-mail without a row
// is never kept, so a new user works at once and strangers fill nothing) and the companies
// the ERP links to a database user (by alias and user, read only after that user's login
// succeeded). An entry serves for at most the given time ([Pool] ReverifySeconds, the
// bound a pooled login already has before its password is proved again; 0 keeps
// nothing): a changed row or right is seen within that time. A new login of the database
// user drops its companies, and a refused one the row of its e-mail, so both are read
// again whenever the database judged the password afresh.

#include "platform/data/DataSet.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace korvane {

class TCallerCache {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  using TCompanies = std::set<std::int64_t>;
  // Entries of each kind kept at most: past it the expired ones go, and when that frees
  // nothing, all of that kind.
  static constexpr std::size_t MaxEntries = 4096;

  std::optional<TDataSet> User(std::string_view email, std::chrono::seconds lifetime);
  // `lifetime` bounds the entries present when the cache is full (see MaxEntries).
  void KeepUser(std::string_view email, const TDataSet& row, std::chrono::seconds lifetime);
  void ForgetUser(std::string_view email);

  std::optional<TCompanies> Companies(std::string_view alias, std::string_view dbUser, std::chrono::seconds lifetime);
  void KeepCompanies(std::string_view alias, std::string_view dbUser, const TCompanies& companies,
                     std::chrono::seconds lifetime);
  void ForgetCompanies(std::string_view alias, std::string_view dbUser);

  // The clock entries are timed by (the steady clock unless a test gives another).
  void SetClock(TClock clock);

private:
  template <class TValue>
  struct TEntry {
    TValue Value;
    std::chrono::steady_clock::time_point Kept;
  };
  template <class TValue>
  using TEntries = std::map<std::string, TEntry<TValue>, std::less<>>;

  std::chrono::steady_clock::time_point Now() const;
  template <class TValue>
  std::optional<TValue> Find(TEntries<TValue>& entries, std::string_view key, std::chrono::seconds lifetime);
  template <class TValue>
  void Keep(TEntries<TValue>& entries, std::string key, const TValue& value, std::chrono::seconds lifetime);

  mutable std::mutex FLock;
  TEntries<TDataSet> FUsers;        // by e-mail, exact case
  TEntries<TCompanies> FCompanies;  // by upper-case alias, newline, database user
  TClock FClock;
};

}  // namespace korvane
