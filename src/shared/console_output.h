#pragma once

#include <string_view>

namespace velmarn {

// Writes one line to standard output and flushes it: the diagnostic lines the
// windows print beside the log. Lines of concurrent callers never interleave.
void print_console(std::string_view line);

}  // namespace velmarn
