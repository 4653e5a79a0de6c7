/*
 * Turns the text of addresses and networks into raw bytes plus a prefix length, and decides
 * membership by comparing leading bits. Parse builds the whole set or throws at the first bad
 * entry. Contains converts the queried address by the same route, so stored and asked addresses
 * meet in the same byte form, and an IPv4 range matches only IPv4 addresses because the byte
 * counts must agree.
 */
#include "platform/rest/AddressRanges.h"

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <stdexcept>

namespace korvane {

namespace {

std::optional<std::vector<unsigned char>> AddressBytes(std::string_view text) {
  boost::system::error_code error;
  const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  const auto bytes = address.to_v6().to_bytes();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Needs bits to be at most eight times the byte count, which Parse ensures. With 12 bits the first
// byte is compared whole (mask 0xFF) and the second, with 4 bits left, under 0xF0. With 0 bits the
// loop does not run, so every address of the same length matches.
bool SamePrefix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, unsigned bits) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// The views point into the list, which must outlive them. Empty pieces are dropped, so a comma
// followed by a blank separates only once.
std::vector<std::string_view> Entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find_first_of(", \t", start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? end : end - start);
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entries;
}

}  // namespace

TAddressRanges TAddressRanges::Parse(std::string_view list) {
  TAddressRanges ranges;
  ranges.FText = std::string(list);
  for (const std::string_view entry : Entries(list)) {
    const std::size_t slash = entry.find('/');
    const auto bytes = AddressBytes(entry.substr(0, slash));
    if (!bytes) throw std::invalid_argument("'" + std::string(entry) + "' is no IP address or network");
    const unsigned width = static_cast<unsigned>(bytes->size() * 8);
    // Without a slash the whole width counts, so the entry covers a single address.
    unsigned prefix = width;
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      prefix = 0;
      for (const char c : digits) {
        // Testing the size before each further digit keeps a long number from overflowing, and
        // width + 1 marks failure. For IPv4, "330" grows to 33 and is refused at its third digit.
        if (c < '0' || c > '9' || prefix > width) {
          prefix = width + 1;
          break;
        }
        prefix = prefix * 10 + static_cast<unsigned>(c - '0');
      }
      if (digits.empty() || prefix > width)
        throw std::invalid_argument("'" + std::string(entry) + "' has no prefix length of 0 to " +
                                    std::to_string(width));
    }
    ranges.FRanges.push_back({*bytes, prefix});
  }
  return ranges;
}

bool TAddressRanges::Contains(std::string_view address) const {
  const auto bytes = AddressBytes(address);
  if (!bytes) return false;
  for (const TRange& range : FRanges)
    if (SamePrefix(range.Bytes, *bytes, range.PrefixBits)) return true;
  return false;
}

}  // namespace korvane
