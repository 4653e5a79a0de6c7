// The date-time text readers of TDateTime on any text: the wire form (ParseWireText, with
// its blank for 'T' and 1 to 6 fraction digits), DD/MM/YYYY, DD/MM/YYYY HH:MM:SS and
// YYYY-MM-DD. What a reader accepts is a real date-time of the years 1 to 9999, written in
// its form gives the same value back, and a text already in the written form is written
// unchanged; a fraction past milliseconds is cut, never rounded into the next second.

#include "fuzz/FuzzSupport.h"
#include "platform/time/DateTime.h"

using namespace korvane;
using korvane::fuzz::Mismatch;

namespace {

using TParser = std::optional<TDateTime> (*)(std::string_view);
using TWriter = std::string (TDateTime::*)() const;

struct TForm {
  std::string_view Name;
  TParser Parse;
  TWriter Write;
};

constexpr TForm Forms[] = {
    {"wire", &TDateTime::ParseWireText, &TDateTime::ToWireText},
    {"date", &TDateTime::ParseDateText, &TDateTime::ToDateText},
    {"date and time", &TDateTime::ParseDateTimeText, &TDateTime::ToDateTimeText},
    {"ISO date", &TDateTime::ParseIsoDate, &TDateTime::ToIsoDate},
};

void CheckForm(const TForm& form, std::string_view text) {
  const auto value = form.Parse(text);
  if (!value) return;
  const std::string what(form.Name);
  try {
    (void)TDateTime::FromMilliseconds(value->Milliseconds());
  } catch (const EDateTimeError&) {
    Mismatch("the " + what + " reader gave a date-time outside the years 1 to 9999", text);
  }
  const std::string written = ((*value).*form.Write)();
  const auto again = form.Parse(written);
  if (!again || *again != *value) Mismatch("the " + what + " form does not read back", text, written);
  if (written.size() == text.size() && written != text && form.Parse != &TDateTime::ParseWireText)
    Mismatch("the " + what + " reader accepts a text its writer writes otherwise", text, written);
  if (form.Parse == &TDateTime::ParseWireText && text.size() > 19) {
    const auto whole = TDateTime::ParseWireText(text.substr(0, 19));
    if (!whole || value->Milliseconds() - whole->Milliseconds() < 0 || value->Milliseconds() - whole->Milliseconds() > 999)
      Mismatch("the fraction moved the wire value out of its second", text, written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  for (const TForm& form : Forms) CheckForm(form, text);
  return 0;
}
