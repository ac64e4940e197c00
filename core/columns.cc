// Column setting: where the anchors of a run stand now, and the widths that line up the cells
// of a table.

#include "columns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace marlet {

// The display column where gap `gap` of line i starts, with the gaps in front of it as set.
std::int64_t lead_now(const Anchors& a, std::uint32_t i, std::uint32_t gap) {
  const LineAnchors& L = a.lines[i];
  std::int64_t lead = a.gaps[gap].lead;
  for (std::uint32_t g = L.gap_begin; g < gap; ++g) {
    lead += static_cast<std::int64_t>(a.gaps[g].width) - (a.gaps[g].end - a.gaps[g].begin);
  }
  return lead;
}

std::int64_t width_now(const LineScan& s, const Anchors& a, std::uint32_t i) {
  const LineAnchors& L = a.lines[i];
  std::int64_t width = s.info[i].width;
  for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
    width += static_cast<std::int64_t>(a.gaps[g].width) - (a.gaps[g].end - a.gaps[g].begin);
  }
  return width;
}

// Lines up the cells of rows[0..count) as a table: each column starts one space after the
// rightmost comma in front of it; a column of numbers is right-aligned within its widest cell.
// A table whose columns line up already (each starting, or for numbers ending, in one column)
// is kept as it is. Returns the widest line that gives, and sets the gaps with `apply`.
std::int64_t align_table(const LineScan& s, Anchors& a, const std::vector<std::uint32_t>& rows,
                         std::size_t count, bool apply) {
  const std::uint32_t gaps = a.lines[rows[0]].cells - 1;
  std::vector<std::int64_t> start(count);  // where each row's current cell starts
  std::vector<std::uint32_t> widths(count * gaps);
  std::int64_t widest_line = 0;
  bool lined_up = true;
  for (std::size_t r = 0; r < count; ++r) {
    const LineAnchors& L = a.lines[rows[r]];
    const Gap& g0 = a.gaps[L.table_gap];
    start[r] = lead_now(a, rows[r], L.table_gap) - (g0.lead - L.first_cell_lead);
  }
  for (std::uint32_t c = 0; c < gaps; ++c) {
    std::int64_t column = 0;
    std::int64_t widest = 0;
    bool number = true;
    bool starts_equal = true;
    bool ends_equal = true;
    std::int64_t first_start = -1;
    std::int64_t first_end = -1;
    std::int64_t rightmost_comma = 0;  // as written
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint32_t g = a.lines[rows[r]].table_gap + c;
      const Gap& gap = a.gaps[g];
      // The cell in front of the comma keeps its width: from its start to the comma's end.
      const std::int64_t cell_start =
          c == 0 ? a.lines[rows[r]].first_cell_lead
                 : a.gaps[g - 1].lead + (a.gaps[g - 1].end - a.gaps[g - 1].begin);
      const std::int64_t comma_end = start[r] + (gap.lead - cell_start);
      column = std::max(column, comma_end + 1);
      widest = std::max<std::int64_t>(widest, gap.cell);
      number = number && gap.number;
      const std::int64_t now = lead_now(a, rows[r], g) + gap.width;  // as written
      if (gap.width < 1 || (first_start >= 0 && now != first_start)) starts_equal = false;
      if (gap.width < 1 || (first_end >= 0 && now + gap.cell != first_end)) ends_equal = false;
      if (first_start < 0) {
        first_start = now;
        first_end = now + gap.cell;
      }
      rightmost_comma = std::max(rightmost_comma, lead_now(a, rows[r], g));
      start[r] = comma_end;  // for now: the comma's end
    }
    // Numbers end in one column, and the widest of them stands clear of every comma.
    lined_up = lined_up &&
               (starts_equal || (number && ends_equal && first_end - widest > rightmost_comma));
    for (std::size_t r = 0; r < count; ++r) {
      const Gap& gap = a.gaps[a.lines[rows[r]].table_gap + c];
      const std::int64_t comma_end = start[r];
      start[r] = number ? column + widest - gap.cell : column;
      widths[r * gaps + c] = static_cast<std::uint32_t>(start[r] - comma_end);
    }
  }
  for (std::size_t r = 0; r < count; ++r) {
    std::int64_t width = width_now(s, a, rows[r]);
    if (!lined_up) {
      for (std::uint32_t c = 0; c < gaps; ++c) {
        width += static_cast<std::int64_t>(widths[r * gaps + c]) -
                 a.gaps[a.lines[rows[r]].table_gap + c].width;
      }
    }
    widest_line = std::max(widest_line, width);
  }
  if (apply && !lined_up) {
    for (std::size_t r = 0; r < count; ++r) {
      for (std::uint32_t c = 0; c < gaps; ++c) {
        a.gaps[a.lines[rows[r]].table_gap + c].width = widths[r * gaps + c];
      }
    }
  }
  return widest_line;
}

}  // namespace marlet
