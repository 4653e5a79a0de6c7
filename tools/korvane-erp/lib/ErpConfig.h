#pragma once
// korvane-erp config and show: the server's config.ini for an ERP, and a summary of
// what the ERP holds (never a password).

#include "tools/korvane-erp/lib/ErpTarget.h"

#include <filesystem>
#include <ostream>

namespace korvane::erp {

// Writes config.ini (readable by its owner only: it holds the two passwords).
void WriteServerConfig(const TErpTarget& target, const std::filesystem::path& file);

void ShowErp(const TErpTarget& target, std::ostream& out);

}  // namespace korvane::erp
