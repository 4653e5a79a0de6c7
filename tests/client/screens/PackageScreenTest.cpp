// The package screens' shared pieces: messages grouped under their process.

#include "ScreensTestSupport.h"

#include "client/screens/PackageScreen.h"

namespace korvane {
namespace {

// Checks that messages given in mixed order are listed as rows under one header for each process.
// Headers keep the order in which processes first appear, and a message without a process gets a
// header with no text.
TEST(MessageGroups, EachProcessHeadsItsMessagesInTheOrderProcessesFirstAppear) {
  TMessageGroups list(nullptr, "lviInconsistencias");
  list.SetMessages({{"ESCALAS", "escala 1 sem GTA"},
                    {"CAIXAS", "caixa 7 sem peso"},
                    {"ESCALAS", "escala 2 sem produtor"},
                    {"", "sem processo"}});
  EXPECT_EQ(list.Headers(), QStringList({"ESCALAS", "CAIXAS", ""}));
  QStringList shown;
  for (int i = 0; i < list.count(); ++i) shown << list.item(i)->text();
  // Four messages under three headers make seven rows.
  EXPECT_EQ(shown, QStringList({"ESCALAS", "escala 1 sem GTA", "escala 2 sem produtor", "CAIXAS", "caixa 7 sem peso",
                                "", "sem processo"}));
  list.SetMessages({});
  EXPECT_EQ(list.count(), 0) << "a new load replaces the old rows";
}

}  // namespace
}  // namespace korvane
