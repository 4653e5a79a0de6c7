// Address lists with networks: which peers they hold, and the entries they refuse.

#include "platform/rest/AddressRanges.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane {
namespace {

TEST(AddressRangesTest, HoldsTheAddressesOfItsNetworks) {
  const struct {
    const char* List;
    const char* Address;
    bool Held;
  } cases[] = {
      {"127.0.0.0/8, ::1", "127.0.0.1", true},
      {"127.0.0.0/8, ::1", "127.255.3.4", true},
      {"127.0.0.0/8, ::1", "::1", true},
      {"127.0.0.0/8, ::1", "128.0.0.1", false},
      {"127.0.0.0/8, ::1", "::2", false},
      {"10.1.0.0/16 192.168.5.7", "10.1.200.9", true},
      {"10.1.0.0/16 192.168.5.7", "10.2.0.1", false},
      {"10.1.0.0/16 192.168.5.7", "192.168.5.7", true},
      {"10.1.0.0/16 192.168.5.7", "192.168.5.8", false},
      {"10.1.0.0/20", "10.1.15.255", true},
      {"10.1.0.0/20", "10.1.16.0", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // one family does not hold the other
      {"::/0", "2001:db8::1", true},
      {"", "127.0.0.1", false},
      {"127.0.0.1", "not an address", false},
      {"127.0.0.1", "?", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.List) + " ∋ " + c.Address);
    // An empty list holds nothing, and an address that cannot be read gives false, not an
    // exception.
    EXPECT_EQ(TAddressRanges::Parse(c.List).Contains(c.Address), c.Held);
  }
}

// Host names are not resolved, and prefixes end at 32 and 128. One bad entry refuses the whole
// list, even after a good one.
TEST(AddressRangesTest, RefusesEntriesThatAreNoAddressOrNetwork) {
  for (const char* list : {"localhost", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0.0/-1",
                           "127.0.0.1, 300.1.1.1"}) {
    SCOPED_TRACE(list);
    EXPECT_THROW(TAddressRanges::Parse(list), std::invalid_argument);
  }
}

}  // namespace
}  // namespace korvane
