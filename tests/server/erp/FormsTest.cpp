// The ERP common services' text and JSON forms: the regional date-time text and the
// conversion of rows into JSON objects.

#include "platform/common/IniFile.h"
#include "server/erp/DataSetConverter.h"
#include "server/erp/RegionalFormat.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The time part depends on the value, not on the format: it is left out only at exact midnight.
// One millisecond past midnight already brings it back, although the default form then prints
// 00:00:00.
TEST(RegionalFormatTest, DateTimeText) {
  const TRegionalFormat brazil;
  const TRegionalFormat iso = TRegionalFormat::FromIni(
      TIniFile::Parse("[Regional]\nShortDateFormat=yyyy-mm-dd\nLongTimeFormat=hh:nn:ss.zzz\n"));
  // Section and key names match in lower case too. Single letters print without padding, and the
  // apostrophes stay as separators, so 04:07:09 becomes 4'7'9.
  const TRegionalFormat loose = TRegionalFormat::FromIni(
      TIniFile::Parse("[regional]\nshortdateformat=d/m/yy\nlongtimeformat=h'n's\n"));
  // Format is a reference, so the three formats must outlive the table.
  struct TCase {
    const TRegionalFormat& Format;
    TDateTime Value;
    std::string Text;
  } cases[] = {
      {brazil, TDateTime::FromParts(2024, 3, 5), "05/03/2024"},
      {brazil, TDateTime::FromParts(2024, 3, 5, 14, 7, 9), "05/03/2024 14:07:09"},
      {brazil, TDateTime::FromParts(2024, 3, 5, 0, 0, 0, 1), "05/03/2024 00:00:00"},
      {iso, TDateTime::FromParts(2024, 12, 31, 23, 59, 59, 7), "2024-12-31 23:59:59.007"},
      {iso, TDateTime::FromParts(1999, 1, 2), "1999-01-02"},
      {loose, TDateTime::FromParts(2009, 3, 5, 4, 7, 9), "5/3/09 4'7'9"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Format.DateTimeText(c.Value), c.Text);
}

TEST(DataSetConverterTest, RowsAsObjects) {
  TDataSet rows({{"CODIGO", TFieldType::Decimal, 38}, {"QTD", TFieldType::Integer}, {"PESO", TFieldType::Float},
                 {"QUANDO", TFieldType::DateTime}, {"NOME", TFieldType::String, 10}, {"DADOS", TFieldType::Blob}});
  // Must run before the first AddRow: a set without rows converts to JSON null, not to an empty
  // array.
  EXPECT_TRUE(DataSetToJsonArray(rows).IsNull());
  rows.AddRow({std::string("12.50"), std::int64_t{3}, 1.5, TDateTime::FromParts(2024, 3, 5, 6, 7, 8, 9),
               std::string("Ana"), std::string("AB")});
  // Six default values, one per column. Nulls depend on the type: integer and float give 0, string
  // gives "", while decimal, date-time and blob stay null.
  rows.AddRow(TRow(6));
  EXPECT_EQ(DataSetToJsonArray(rows).ToString(),
            R"([{"codigo":12.5,"qtd":3,"peso":1.5,"quando":"2024-03-05 06:07:08","nome":"Ana","dados":"QUI="},)"
            R"({"codigo":null,"qtd":0,"peso":0,"quando":null,"nome":"","dados":null}])");
}

}  // namespace
}  // namespace korvane
