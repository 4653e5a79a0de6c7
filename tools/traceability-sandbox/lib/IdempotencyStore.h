#pragma once
// What the sandbox remembers of the Idempotency-Key header: for every key whose request was
// accepted, the resource, a digest of the accepted body and the answer given, so that a
// repeat gets the very same answer without being accepted again; and which requests carrying
// a key are being handled right now, so that a duplicate arriving meanwhile can be turned away.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::sandbox {

class TIdempotencyStore {
public:
  struct TAcceptance {
    std::string Resource;
    std::string BodyDigest;
    std::string Answer;  // the body of the 200 answer
  };

  // A request carrying a key, from its arrival until its answer is written; it leaves the
  // store when destroyed.
  class TTicket {
  public:
    TTicket(TIdempotencyStore& store, std::string key, std::uint64_t number)
        : FStore(&store), FKey(std::move(key)), FNumber(number) {}
    TTicket(TTicket&& other) noexcept
        : FStore(std::exchange(other.FStore, nullptr)), FKey(std::move(other.FKey)), FNumber(other.FNumber) {}
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    TTicket& operator=(TTicket&&) = delete;
    ~TTicket();

    const std::string& Key() const { return FKey; }

  private:
    friend class TIdempotencyStore;
    TIdempotencyStore* FStore;
    std::string FKey;
    std::uint64_t FNumber;
  };

  // Registers a request with that key as being handled.
  TTicket Arrive(std::string key);

  enum class TState {
    Fresh,     // nothing accepted with the key, and this is the earliest request handling it
    Accepted,  // see TLookup::FAcceptance
    InFlight,  // an earlier request with the key is still being handled
  };
  struct TLookup {
    TState State;
    std::optional<TAcceptance> Acceptance;
  };
  [[nodiscard]] TLookup Look(const TTicket& ticket) const;

  // Remembers the acceptance of the key; the first one stays.
  void Accept(const std::string& key, TAcceptance acceptance);

  std::size_t AcceptedKeys() const;

private:
  void Leave(const TTicket& ticket);

  mutable std::mutex FMutex;
  std::map<std::string, TAcceptance, std::less<>> FAccepted;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> FInFlight;  // arrival numbers by key
  std::uint64_t FNextNumber = 1;
};

}  // namespace korvane::sandbox
