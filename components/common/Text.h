#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace components {

// Text from the network or the system's logs made fit for a column: invalid UTF-8 sequences become
// "?", control characters other than tab and line breaks become spaces, and the text is cut at a
// character boundary to at most maxBytes bytes (0: no limit). Servers in strict mode refuse a whole
// statement for one value that does not fit.
std::string FitText(std::string_view text, size_t maxBytes);

// True when FitText would return the text unchanged.
bool FitsAsIs(std::string_view text, size_t maxBytes);

} // namespace components
