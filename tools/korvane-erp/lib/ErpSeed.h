#pragma once
// korvane-erp seed: the plant's daily operations (source rows), the packages built from
// them, their send state, and a login. The same seed number gives the same rows.
//
// demo  two companies, 30 days ending at EndDate: the oldest 20 days sent, the 21st sent
//       with errors, the next 4 processed and pending, the last 5 not yet processed.
// scale N animals per day and company, boxes, deboning, processing orders (5 inputs and
//       5 outputs each) and shipments in proportion; every day processed, none sent.
//       ElementRowsPerDay, when set, fixes the processing orders, box records and
//       shipments of a day instead (the package's per-element items), the boxes still
//       about one per animal.
// edge  company 90, rows that exercise every payload value kind (EdgeDates below).

#include "tools/korvane-erp/lib/ErpAccounts.h"
#include "platform/time/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::erp {

enum class TSeedKind { Demo, Edge, Scale };

struct TSeedOptions {
  TSeedKind Kind = TSeedKind::Demo;
  std::uint64_t Seed = 1;
  int AnimalsPerDay = 0;      // scale only
  int ElementRowsPerDay = 0;  // scale only: processing orders, box records and shipments, each; 0 in proportion
  int Days = 30;              // demo and scale
  TDateTime EndDate = TDateTime::FromParts(2024, 3, 15);
  std::optional<TErpLogin> Login;  // the default login when absent
};

// The edge seed's company and days; each day's package holds the rows named here.
inline constexpr long long EdgeCompany = 90;
struct TEdgeDay {
  int Year, Month, Day;
  const char* Holds;
};
inline constexpr TEdgeDay EdgeDates[] = {
    {2018, 11, 3, "every value kind: an all-NULL row per stage, punctuated/12/14-digit CNPJs, "
                  "TAB/LF/CR text, weights 0.125 and 12.5, decimals -47.9292, 0.000015, 1500; "
                  "row-level integration ids of blanks and real ids"},
    {2018, 11, 4, "local times 2018-11-04 00:30, inside the America/Sao_Paulo daylight-saving gap"},
    {2018, 11, 5, "a processing order whose TIPO_OP_PROCESSADO is not a number"},
    {2018, 11, 6, "a package sent whole: every stage flag set"},
};

struct TSeedResult {
  TErpLogin Login;
  std::vector<std::string> Emails;  // every users-table entry made for the login
  std::vector<std::string> Notes;   // what the operator should know (edge package ids…)
};

// Throws EErpError (for instance when the ERP is not initialised).
TSeedResult SeedErp(const TErpTarget& target, const TSeedOptions& options);

// Builds or rebuilds the package of a company and day with the ERP's procedure.
void ProcessPackage(TDbConnection& connection, long long company, const TDateTime& day);

}  // namespace korvane::erp
