/*
 * Checks that bytes turn into lower-case hexadecimal and back, that malformed text gives no value,
 * and that Sha256Hex matches published digests.
 */
#include "platform/data/Hex.h"
#include "platform/data/Digest.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Hex, BytesGoToLowerCaseTextAndBack) {
  const std::string bytes("\x00\x7f\x80\xff", 4);
  EXPECT_EQ(ToHex(bytes), "007f80ff");
  EXPECT_EQ(FromHex("007f80ff"), bytes);
  EXPECT_EQ(FromHex("007F80FF"), bytes);
  EXPECT_EQ(FromHex(""), std::string());
}

TEST(Hex, TextThatIsNoHexadecimalIsRefused) {
  // Odd lengths, letters beyond f, blanks and a "0x" prefix are refused as a whole.
  for (const char* bad : {"0", "abc", "0g", "g0", " 0", "0x"}) {
    EXPECT_EQ(FromHex(bad), std::nullopt) << bad;
  }
}

TEST(DigestTest, Sha256HexGivesTheStandardDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace korvane
