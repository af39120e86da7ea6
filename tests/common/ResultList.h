#pragma once

// The result list as lines of text: the reference that tests and benchmarks hold ResultStore to.

#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The distinct lines in ascending text order (compareResultText), each once. This is the one
// operation that drops repeated entries.
std::vector<std::string> sortByIp(const std::vector<std::string>& lines);

// The characters after the first colon of a line, leading zeros kept; the whole line if it has
// no colon.
std::string_view portText(std::string_view line);

// Every line, grouped by port text; groups in ascending port value, lines within a group in their
// old order. Port texts of equal value (80, 080) form separate adjacent groups, in the order that
// an exchange sort of the text-ordered port texts leaves them (see exchangeSortOrder): that tie
// order is part of the behaviour. Throws std::invalid_argument for a port text that is not 1 to
// 19 decimal digits, which no harvested entry has.
std::vector<std::string> sortByPort(const std::vector<std::string>& lines);

} // namespace talvento
