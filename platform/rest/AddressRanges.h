#pragma once
// A set of IP addresses written as a list of addresses and networks separated by commas
// or blanks ("127.0.0.0/8, ::1, 10.1.0.0/16"), and whether a peer address, as the listener
// reports it, lies in it.

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TAddressRanges {
public:
  // Throws std::invalid_argument naming the entry that is no address or network.
  static TAddressRanges Parse(std::string_view list);

  // False for a text that is no IP address.
  bool Contains(std::string_view address) const;
  const std::string& Text() const { return FText; }

private:
  struct TRange {
    std::vector<unsigned char> Bytes;  // 4 (IPv4) or 16 (IPv6)
    unsigned PrefixBits = 0;
  };
  std::vector<TRange> FRanges;
  std::string FText;
};

}  // namespace korvane
