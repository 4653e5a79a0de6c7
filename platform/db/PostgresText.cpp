/*
 * Rewrites SQL with ":name" parameters into numbered or "?" markers, and quotes connection-string
 * values. ReplaceNamedParams walks the text once from left to right; where a quote, comment or
 * dollar sign starts a stretch to leave alone, it finds the end, mostly through a Skip function,
 * and copies the stretch unchanged. The two public translations differ only in their callback,
 * which writes the marker and records the name in the result. A stretch that is never closed runs
 * to the end of the text.
 */
#include "platform/db/PostgresText.h"

#include "platform/common/Text.h"

#include <algorithm>
#include <cctype>

namespace korvane {

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a backslash escapes the next character inside the quotes (E'…' strings).
enum class TBackslash { Escapes, Plain };

// The end (one past) of a quoted run starting at `start` with `quote`; doubled quotes
// stay inside, and so do backslash escapes where they escape.
std::size_t SkipQuoted(std::string_view sql, std::size_t start, char quote, TBackslash backslash) {
  std::size_t i = start + 1;
  while (i < sql.size()) {
    if (backslash == TBackslash::Escapes && sql[i] == '\\') {
      // Takes the escaped character along, so the inner quote in E'it\'s' does not end the run.
      i += 2;
      continue;
    }
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

std::size_t SkipBlockComment(std::string_view sql, std::size_t start) {
  int depth = 0;
  std::size_t i = start;
  while (i + 1 < sql.size()) {
    if (sql[i] == '/' && sql[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (sql[i] == '*' && sql[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return sql.size();
}

// $tag$ … $tag$; returns start when the '$' opens no dollar quote.
std::size_t SkipDollarQuoted(std::string_view sql, std::size_t start) {
  // With a digit after the '$' the loop stops at once and start comes back, so $1 is not taken for
  // the opening of a quote.
  std::size_t i = start + 1;
  while (i < sql.size() && IsNameChar(sql[i]) && !std::isdigit(static_cast<unsigned char>(sql[start + 1]))) ++i;
  if (i >= sql.size() || sql[i] != '$') return start;
  // The tag keeps both dollar signs, so a body opened by $a$ runs on past $$ and closes at the
  // next $a$.
  const std::string_view tag = sql.substr(start, i - start + 1);
  const std::size_t close = sql.find(tag, i + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

}  // namespace

std::string QuoteConnInfoValue(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

namespace {

// Copies the statement, handing each ":name" outside literals, quoted names, comments,
// dollar-quoted bodies and "::" casts to `placeholder`, which appends what stands in its
// place.
template <typename TPlaceholder>
std::string ReplaceNamedParams(std::string_view sql, TPlaceholder&& placeholder) {
  std::string out;
  out.reserve(sql.size());
  std::size_t i = 0;
  const auto copyTo = [&](std::size_t end) {
    out.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'') {
      // The E counts only as a word of its own: E'a' has escapes, while in date'2024-03-05' the e
      // ends a longer name and the literal is plain.
      const bool escaped = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IsNameChar(sql[i - 2]));
      copyTo(SkipQuoted(sql, i, '\'', escaped ? TBackslash::Escapes : TBackslash::Plain));
    } else if (c == '"') {
      copyTo(SkipQuoted(sql, i, '"', TBackslash::Plain));
    } else if (c == '-' && next == '-') {
      const std::size_t end = sql.find('\n', i);
      copyTo(end == std::string_view::npos ? sql.size() : end);
    } else if (c == '/' && next == '*') {
      copyTo(SkipBlockComment(sql, i));
    } else if (c == '$' && (i == 0 || !IsNameChar(sql[i - 1]))) {
      const std::size_t end = SkipDollarQuoted(sql, i);
      // An end equal to i would leave the loop standing still, so a '$' that opens no quote is
      // copied alone.
      copyTo(end == i ? i + 1 : end);
    } else if (c == ':' && next == ':') {
      // Both colons go at once; taken singly, the second one in x::text would start a parameter
      // named text.
      copyTo(i + 2);
    } else if (c == ':' && IsNameStart(next)) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      placeholder(out, std::string(sql.substr(i + 1, end - i - 1)));
      i = end;
    } else {
      copyTo(i + 1);
    }
  }
  return out;
}

}  // namespace

TPgStatement TranslateNamedParams(std::string_view sql) {
  TPgStatement result;
  result.Sql = ReplaceNamedParams(sql, [&](std::string& out, std::string name) {
    // Letter case is ignored and the first spelling stays: "a = :id OR b = :ID" becomes "a = $1 OR
    // b = $1", with id as the one name.
    const auto found = std::find_if(result.Names.begin(), result.Names.end(),
                                    [&](const std::string& known) { return EqualsNoCase(known, name); });
    // Worked out before push_back, which can invalidate `found`. For a new name `found` is end(),
    // so the number is the old size plus one.
    const std::size_t number = static_cast<std::size_t>(found - result.Names.begin()) + 1;
    if (found == result.Names.end()) result.Names.push_back(std::move(name));
    out.append(1, '$').append(std::to_string(number));
  });
  return result;
}

TPositionalStatement TranslateToPositionalParams(std::string_view sql) {
  TPositionalStatement result;
  result.Sql = ReplaceNamedParams(sql, [&](std::string& out, std::string name) {
    result.Names.push_back(std::move(name));
    out.push_back('?');
  });
  return result;
}

}  // namespace korvane
