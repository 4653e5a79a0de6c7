// The text every error is shown with.

#include "client/screens/ErrorText.h"
#include "platform/rest/RestClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane {
namespace {

constexpr std::string_view Version = "6.14.51c";
// Two line breaks and the version in brackets follow a message. When no text is left after
// cleaning, the cases below expect the bracketed version alone, without the line breaks.
const std::string Footer = "\r\n\r\n[6.14.51c]";

// The cut starts ten characters before the blank of " em ", which is just the length of
// "ORA-06512:", so the line break before that code stays in the expected text. In the case with
// both markers, 15 letters and a colon make 16 characters before the blank; minus ten leaves
// "AAAAAA". With fewer than ten characters in front, nothing remains.
TEST(ErrorText, CleansTheSourceTextAsTheCasesSay) {
  struct TCase {
    const char* Name;
    std::string Source;
    std::string Expected;
  };
  const TCase cases[] = {
      {"plain message", "Por favor, informar o usuário.", "Por favor, informar o usuário." + Footer},
      {"status line, driver prefixes, database message",
       "HTTP/1.1 500 Internal Server Error:\r\n[FireDAC][Phys][Ora] ORA-20001: Data inválida",
       "ORA-20001: Data inválida" + Footer},
      {"lower-case status line", "HTTP/1.1 500 internal server error:\r\nfalhou", "falhou" + Footer},
      {"bare status and reason words", "HTTP/1.1 500 Internal Server Error: x internal server error: y",
       "x  y" + Footer},
      {"native exception name", "EOCINativeException: ORA-03113", ": ORA-03113" + Footer},
      {"source position cut with the ten characters before it",
       "ORA-20001: Data inválida\nORA-06512: em \"TALVOR_PEC.PKG_KORVANE_APURACAO\", line 12",
       "ORA-20001: Data inválida\n" + Footer},
      {"line marker", "ORA-01403: nenhum dado\nORA-06512: em line 3", "ORA-01403: nenhum dado\n" + Footer},
      {"both markers: the first cut, then the second in what remains",
       "AAAAAAAAAAAAAAA: em line 1 BBBBBBBBBBBBB: em \"X\"", "AAAAAA" + Footer},
      {"marker within the first ten characters leaves only the footer", "x: em \"y\"", "[6.14.51c]"},
      {"marker at the very start", ": em line", "[6.14.51c]"},
      {"empty text", "", "[6.14.51c]"},
      {"blanks before the text go, those before the footer stay", " \t\r\nmensagem\r\n", "mensagem\r\n" + Footer},
      {"letter case of the prefixes matters", "[fireDAC] x", "[fireDAC] x" + Footer},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CleanErrorText(c.Source, Version), c.Expected);
  }
}

// The shown text comes from the third argument, the body of the answer; the status and the reason
// phrase do not appear. A JSON body is reduced to its "error" member.
TEST(ErrorText, ShowsWhatTheServersErrorAnswerSaid) {
  const ERestError methodError(500, "Server App Error (ProcessarData)", "[FireDAC][Phys][Ora] ORA-20002: fechado");
  EXPECT_EQ(HandleException(methodError, Version), "ORA-20002: fechado" + Footer);
  const ERestError protocolError(404, "Not Found", R"({"error":"Remote method TKorvane.X not found"})");
  EXPECT_EQ(HandleException(protocolError, Version), "Remote method TKorvane.X not found" + Footer);
}

TEST(ErrorText, ErrorsCarriedOutOfAWorker) {
  EXPECT_EQ(HandleException(std::make_exception_ptr(std::runtime_error("falha")), Version), "falha" + Footer);
  // An int carries no message as a std::exception does, so a fixed text is expected.
  EXPECT_EQ(HandleException(std::make_exception_ptr(42), Version), "Erro desconhecido na thread." + Footer);
}

}  // namespace
}  // namespace korvane
