/*
 * Trimming, case folding, strict number parsing and quoting for messages, all worked byte by byte.
 */
#include "cli/text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace plughost {

std::string trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return lowercase(a) == lowercase(b); }

std::optional<double> parseNumber(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(trimmed.c_str(), &end);
    // Trailing text, a value out of range, and "inf" or "nan", which strtod accepts, are all
    // refused.
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> parseCount(std::string_view text) {
    const std::string trimmed = trim(text);
    // At most 18 digits keeps the value below 10^18, well under the 63-bit limit, so the loop
    // cannot overflow.
    if (trimmed.empty() || trimmed.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : trimmed) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string inQuotes(std::string_view text) {
    std::string result = "'";
    // Each control byte becomes '?', so a name cannot move the cursor or break the message's line.
    for (char c : text) result += std::iscntrl(static_cast<unsigned char>(c)) ? '?' : c;
    return result + "'";
}

}  // namespace plughost
