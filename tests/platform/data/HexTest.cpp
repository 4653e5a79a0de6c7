#include "platform/data/Hex.h"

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
  for (const char* bad : {"0", "abc", "0g", "g0", " 0", "0x"}) {
    EXPECT_EQ(FromHex(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace korvane
