// Internal: where a text parts into blocks that the anchors layout reads one by one. A block
// starts at a statement after a blank line, outside brackets and strings, past the module's
// last import and below a statement that is neither an import nor a docstring; no run,
// display, statement or fence goes on over that line, and what the layout decides on one
// side reads nothing of the other. Without protection, a statement at another indentation
// than the statement above (and not below a comment line) starts one too. With protection, whose
// rules read the body a statement stands in (a fence for a run in a function's body, say), a block
// starts only at a definition (`def`, `async def`, `class`, or the first of its decorators) at the
// top or in the body of a class that is itself at the top or in such a class. The check's pass lays
// out again only the blocks that the pass before it changed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "line_facts.h"

namespace marlet {

// The lines of `lines` (with their facts) where a block starts, in order, line 0 never
// among them, for a layout with protection or without; none at all when a line holds a
// directive of another formatter, whose regions go on over any line, and none past a line
// where the scan may have lost track of strings.
std::vector<std::uint32_t> block_starts(const std::vector<std::string_view>& lines,
                                        const std::vector<LineFacts>& facts, bool protect);

}  // namespace marlet
