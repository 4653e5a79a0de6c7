#pragma once
// Oracle's date and number format models, for the functions the SQLite connections
// register (TO_CHAR, TO_DATE, TRUNC). The results match Oracle and PostgreSQL's orafce.

#include "platform/time/DateTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane::oracle_format {

// "YYYY-MM-DD[ HH:MM:SS[.f…]]" (or a 'T' in place of the blank): the way date-times are
// stored as SQLite text; std::nullopt for anything else.
[[nodiscard]] std::optional<TDateTime> ParseSqlDateTime(std::string_view text);
// YYYY-MM-DD HH:MM:SS.zzz, always 23 characters.
std::string SqlDateTimeText(const TDateTime& value);

// TO_CHAR(date, model): DD, MM, YYYY, YY, HH24, HH12/HH, MI, SS, FF3/FF, quoted "text" and
// separators. Throws EDbError "ORA-01821: date format not recognized" for other letters.
std::string FormatDate(const TDateTime& value, std::string_view model);
// TO_DATE(text, model) with the same elements; throws EDbError with Oracle's text when
// the text does not match the model or names no real date.
TDateTime ParseDate(std::string_view text, std::string_view model);

// TO_CHAR(number): the shortest plain decimal text ("245.5", "0.5", "12").
std::string FormatNumber(std::string_view decimalText);
// TO_CHAR(number, model) for models of 0s and 9s with an optional '.' and an 'FM'
// prefix ("FM00", "990.00"): rounds half away from zero; '#'s when the number does not fit.
std::string FormatNumber(std::string_view decimalText, std::string_view model);
// TRUNC(number, digits) of a decimal text.
std::string TruncateNumber(std::string_view decimalText, int digits);

}  // namespace korvane::oracle_format
