#pragma once
// The core's texts (UTF-8 in std::string) as the widgets take them.

#include <QString>

#include <string_view>

namespace korvane {

inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace korvane
