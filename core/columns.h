// Internal: column setting over the anchors of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anchor_finders.h"
#include "line_scan.h"

namespace marlet {

// The display column where gap `gap` of line i starts, with the gaps in front of it as set.
std::int64_t lead_now(const Anchors& a, std::uint32_t i, std::uint32_t gap);

// The display width of line i with its gaps as set.
std::int64_t width_now(const LineScan& s, const Anchors& a, std::uint32_t i);

// Lines up the cells of rows[0..count) as a table: each column starts one space after the
// rightmost comma in front of it; a column of numbers is right-aligned within its widest cell.
// A table whose columns line up already is kept as it is. Returns the widest line that gives,
// and sets the gaps with `apply`.
std::int64_t align_table(const LineScan& s, Anchors& a, const std::vector<std::uint32_t>& rows,
                         std::size_t count, bool apply);

}  // namespace marlet
