// The unattended run's summary file: its exact form, and a file that cannot be written.

#include "client/sending/RunSummary.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace korvane {
namespace {

// Checks the JSON summary of an unattended run: its exact text on disk, its form when the run
// failed early, and the error when the folder does not exist. The two tests that write a file
// share this sample summary, in which stages 0, 3 and 5 stand for a fully sent, a partly refused
// and an already accepted stage. The failure test fills a bare summary instead and looks only at
// the JSON value, without a file.
TRunSummary SentSummary() {
  TRunSummary summary;
  summary.Day = TDateTime::FromParts(2024, 3, 14);
  summary.Company = 1;
  summary.Package = 1234;
  summary.Outcome = "sent";
  TPerStage<TStageTally> stages{};
  stages[0] = {12, 12, 0, false};
  stages[3] = {3, 1, 1, false};
  stages[5] = {0, 0, 0, true};
  summary.Stages = stages;
  summary.FinishedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710480602114));
  summary.Duration = std::chrono::milliseconds(5012);
  return summary;
}

TEST(RunSummaryTest, WritesTheWholeSummaryInPlaceOfTheLastOne) {
  test::TTempDir dir("korvane-summary");
  const auto file = dir.Path() / "last-send.json";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // WriteRunSummary runs.
  std::ofstream(file) << "the last run's summary, longer than this run's would be if it were not replaced whole";
  WriteRunSummary(file, SentSummary());
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text,
            R"({"date":"2024-03-14","company":1,"package":1234,"outcome":"sent","dry_run":false,"stages":[)"
            R"({"stage":"escalas","elements":12,"sent":12,"refused":0,"already_sent":false},)"
            R"({"stage":"animais","elements":0,"sent":0,"refused":0,"already_sent":false},)"
            R"({"stage":"desossas","elements":0,"sent":0,"refused":0,"already_sent":false},)"
            R"({"stage":"processados","elements":3,"sent":1,"refused":1,"already_sent":false},)"
            R"({"stage":"caixas","elements":0,"sent":0,"refused":0,"already_sent":false},)"
            R"({"stage":"movimentacoes","elements":0,"sent":0,"refused":0,"already_sent":true}],)"
            R"("finished_at":"2024-03-15T05:30:02.114Z","duration_ms":5012,"exit_status":0})"
            "\n");
  // The write must leave no file named last-send.json.tmp beside the summary.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(RunSummaryTest, AFailedRunBeforeItKnewItsPackageSaysWhy) {
  TRunSummary summary;
  summary.Outcome = "failed";
  summary.Reason = "erro ao fazer login: recusado";
  summary.ExitStatus = 1;
  const TJsonValue json = summary.ToJson();
  // The three keys are looked up although the summary never set them; each must read as null, not
  // as a zero or an empty text.
  for (const char* unknown : {"date", "company", "package"}) EXPECT_TRUE(json.Get(unknown).IsNull()) << unknown;
  EXPECT_EQ(json.Get("reason").AsString(), summary.Reason);
  EXPECT_EQ(json.Get("stages").Size(), 0u);
  EXPECT_EQ(json.Get("exit_status").AsInt64(), 1);
}

TEST(RunSummaryTest, AFolderThatIsNotThereIsAnErrorNamingTheFile) {
  test::TTempDir dir("korvane-summary");
  const auto file = dir.Path() / "missing" / "last-send.json";
  try {
    WriteRunSummary(file, SentSummary());
    // Reached only when no exception came; the handler below then checks that the message holds
    // the full path.
    FAIL() << "the write should fail";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace korvane
