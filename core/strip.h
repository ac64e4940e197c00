// Taking marlet's own protection away: its fence lines and the `# fmt: skip` it put on
// definition headers, and nothing else, so that another formatter sees the code as written.
#pragma once

#include <string>
#include <string_view>

namespace marlet {

// `code` (lines end in "\n") without marlet's own fence lines (a fence-off line and the next
// fence-on line at its indent) and without its own `# fmt: skip` at the end of a definition
// header whose parameters it aligned. A user's fences and skips, and every other line, stay
// byte for byte.
std::string strip_own(std::string_view code);

}  // namespace marlet
