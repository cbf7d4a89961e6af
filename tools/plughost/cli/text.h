// Small text helpers shared by the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plughost {

std::string trim(std::string_view text);
std::string lowercase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The whole text as a finite number (surrounding blanks allowed), or nothing.
std::optional<double> parseNumber(std::string_view text);
// The whole text as a non-negative integer that fits in 63 bits, or nothing.
std::optional<long long> parseCount(std::string_view text);

// A text for messages: in single quotes, control characters shown as '?'.
std::string inQuotes(std::string_view text);

}  // namespace plughost
