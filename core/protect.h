// Internal: protection's part in the anchors layout, beside fence placement (fences.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fences.h"
#include "line_scan.h"

namespace marlet {

// Takes marlet's own `# fmt: skip` off the end of each multi-line definition header whose
// parameters hold a run it aligned, where Black keeps such a skip, so that the run is aligned
// and protected anew. `dropped` gets the lines it was taken from. A skip of any other form
// (on a header of one line, say) is the user's, and stays, as does every skip on a line that
// `frozen` (1 per line that may not change, or empty) holds.
void drop_own_skips(LineScan& scan, const Statements& statements,
                    const std::vector<std::uint8_t>& frozen, std::vector<std::uint32_t>& dropped);

// Excludes every line of a statement that holds a user's directive.
void exclude_directives(LineScan& scan, const Statements& statements);

// Excludes the lines that no fence (or definition's `# fmt: skip` within `line_length`, where
// Black keeps it) can protect; `header_of` gets, per line of a definition's parameters, the
// header's last line.
void exclude_unprotected(LineScan& scan, const Statements& statements, std::size_t line_length,
                         std::vector<std::uint32_t>& header_of);

}  // namespace marlet
