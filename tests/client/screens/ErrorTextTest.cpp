// The text every error is shown with.

#include "ScreensTestSupport.h"

#include "client/screens/ErrorText.h"
#include "platform/rest/RestClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane {
namespace {

using test::ErrorFooter;
using test::VersionMark;

// Feeds raw error texts to CleanErrorText, then real exceptions to HandleException, and compares
// the whole text the user would see. The first test fixes the cleaning rules on plain strings; the
// two others check that server answers and exceptions carried out of a worker end in the same
// form. Each expectation depends on KorvaneClientVersion, which is passed in on each call.
TEST(ErrorText, CleansTheSourceTextAsTheCasesSay) {
  struct TCase {
    const char* Name;
    std::string Source;
    // The complete result, footer included. When cleaning leaves nothing, VersionMark stands alone
    // in place of ErrorFooter. In the case with both markers, the fifteen letters lose their last
    // nine along with the colon and all after it, so six remain.
    std::string Expected;
  };
  const TCase cases[] = {
      {"plain message", "Por favor, informar o usuário.", "Por favor, informar o usuário." + ErrorFooter},
      {"status line, driver prefixes, database message",
       "HTTP/1.1 500 Internal Server Error:\r\n[FireDAC][Phys][Ora] ORA-20001: Data inválida",
       "ORA-20001: Data inválida" + ErrorFooter},
      {"lower-case status line", "HTTP/1.1 500 internal server error:\r\nfalhou", "falhou" + ErrorFooter},
      {"bare status and reason words", "HTTP/1.1 500 Internal Server Error: x internal server error: y",
       "x  y" + ErrorFooter},
      {"native exception name", "EOCINativeException: ORA-03113", ": ORA-03113" + ErrorFooter},
      {"source position cut with the ten characters before it",
       "ORA-20001: Data inválida\nORA-06512: em \"TALVOR_PEC.PKG_KORVANE_APURACAO\", line 12",
       "ORA-20001: Data inválida\n" + ErrorFooter},
      {"line marker", "ORA-01403: nenhum dado\nORA-06512: em line 3", "ORA-01403: nenhum dado\n" + ErrorFooter},
      {"both markers: the first cut, then the second in what remains",
       "AAAAAAAAAAAAAAA: em line 1 BBBBBBBBBBBBB: em \"X\"", "AAAAAA" + ErrorFooter},
      {"marker within the first ten characters leaves only the footer", "x: em \"y\"", VersionMark},
      {"marker at the very start", ": em line", VersionMark},
      {"empty text", "", VersionMark},
      {"blanks before the text go, those before the footer stay", " \t\r\nmensagem\r\n", "mensagem\r\n" + ErrorFooter},
      {"letter case of the prefixes matters", "[fireDAC] x", "[fireDAC] x" + ErrorFooter},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CleanErrorText(c.Source, KorvaneClientVersion), c.Expected);
  }
}

TEST(ErrorText, ShowsWhatTheServersErrorAnswerSaid) {
  // The body is plain text here, and it alone is shown: neither the status nor the reason with the
  // method name reaches the user.
  const ERestError methodError(500, "Server App Error (ProcessarData)", "[FireDAC][Phys][Ora] ORA-20002: fechado");
  EXPECT_EQ(HandleException(methodError, KorvaneClientVersion), "ORA-20002: fechado" + ErrorFooter);
  // Here the body is a JSON object, and only the value of its "error" member is shown.
  const ERestError protocolError(404, "Not Found", R"({"error":"Remote method TKorvane.X not found"})");
  EXPECT_EQ(HandleException(protocolError, KorvaneClientVersion), "Remote method TKorvane.X not found" + ErrorFooter);
}

TEST(ErrorText, ErrorsCarriedOutOfAWorker) {
  EXPECT_EQ(HandleException(std::make_exception_ptr(std::runtime_error("falha")), KorvaneClientVersion), "falha" + ErrorFooter);
  // An int is no std::exception and carries no message, so a fixed sentence takes the text's
  // place.
  EXPECT_EQ(HandleException(std::make_exception_ptr(42), KorvaneClientVersion), "Erro desconhecido na thread." + ErrorFooter);
}

}  // namespace
}  // namespace korvane
