// The text rules of the database layer: plain names, parameter markers for PostgreSQL
// and libpq quoting.

#include "platform/db/DbErrors.h"
#include "platform/db/Dialect.h"
#include "platform/db/PostgresText.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// These tests call text functions only and open no database: sequence names are split or refused,
// named markers become numbered ones, and connection values are quoted. A name without a dot
// leaves Schema empty, and letter case stays as written.
TEST(SequenceName, AcceptsPlainNamesOnly) {
  const std::pair<const char*, TSequenceName> valid[] = {
      {"talvor_pec.sq_tb_apuracao_logenvio", {"talvor_pec", "sq_tb_apuracao_logenvio"}},
      {"TALVOR.SQ_NOTIFICACAO", {"TALVOR", "SQ_NOTIFICACAO"}},
      {"SQ$X#1", {"", "SQ$X#1"}},
      {"_s", {"", "_s"}},
  };
  for (const auto& [text, expected] : valid) {
    const TSequenceName parsed = ParseSequenceName(text);
    EXPECT_EQ(parsed.Schema, expected.Schema) << text;
    EXPECT_EQ(parsed.Name, expected.Name) << text;
  }
  // A dot needs a name on both sides, so an empty Schema can only mean that no dot was given.
  for (const char* text : {"", ".", "a.", ".a", "a.b.c", "1abc", "a b", "a;DROP TABLE x", "dual.nextval x --",
                           "a'b", "a\"b", "a-b", "seq)", "é"}) {
    EXPECT_THROW(ParseSequenceName(text), EInvalidSequenceName) << text;
  }
}

// Names holds each parameter once, in order of first use and ignoring case: in ":a, :b, :A" the
// last marker reuses $1, and Names[0] belongs to $1. A double colon is a cast, and in an E''
// literal the backslash keeps the next quote from closing it.
TEST(PostgresText, TurnsNamedParametersIntoNumbersOutsideLiteralsAndComments) {
  const struct {
    const char* Sql;
    const char* Expected;
    std::vector<std::string> Names;
  } cases[] = {
      {"SELECT :a, :b, :A", "SELECT $1, $2, $1", {"a", "b"}},
      {"SELECT TO_CHAR(d, 'DD/MM/YYYY HH24:MI:SS') FROM t WHERE e = :empresa",
       "SELECT TO_CHAR(d, 'DD/MM/YYYY HH24:MI:SS') FROM t WHERE e = $1", {"empresa"}},
      {"SELECT x::text, 'it''s :no', \":no\" FROM t -- :no\n WHERE y = :yes /* :no */",
       "SELECT x::text, 'it''s :no', \":no\" FROM t -- :no\n WHERE y = $1 /* :no */", {"yes"}},
      {"SELECT E'\\' :no', $$ :no $$, $f$ :no $f$, :p_data", "SELECT E'\\' :no', $$ :no $$, $f$ :no $f$, $1",
       {"p_data"}},
      {"SELECT 1", "SELECT 1", {}},
  };
  for (const auto& c : cases) {
    const TPgStatement translated = TranslateNamedParams(c.Sql);
    EXPECT_EQ(translated.Sql, c.Expected) << c.Sql;
    EXPECT_EQ(translated.Names, c.Names) << c.Sql;
  }
}

TEST(PostgresText, QuotesConnectionValues) {
  EXPECT_EQ(QuoteConnInfoValue("plain"), "'plain'");
  // Quotes and backslashes each gain a backslash inside the outer quotes.
  EXPECT_EQ(QuoteConnInfoValue("a b'c\\d"), "'a b\\'c\\\\d'");
  EXPECT_EQ(QuoteConnInfoValue(""), "''");
}

}  // namespace
}  // namespace korvane
