// Internal: the column setter. Rows of cells go in, gap widths come out; it knows nothing of
// lines or anchors. A cell is what follows a gap: each column of cells starts (or, for an
// assignment operator, ends) in one display column, its gaps as narrow as the column's minimal
// width allows for the widest row. A run of one gap per line is a table of one column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anchor_kinds.h"

namespace marlet {

// The narrowest gap of a column that is kept because its cells line up already: one space.
// Comments that a person lined up one space after the widest code stay there too (a common
// hand style); marlet itself writes two.
inline constexpr std::uint32_t kKeptGap = 1;

// A cell and the gap in front of it, as the line stands now.
struct Cell {
  std::int64_t before = 0;     // display width from the previous cell's start (for the first
                               // column, from the line's start) to the gap
  std::uint32_t gap = 0;       // the gap's width
  std::uint32_t width = 0;     // the cell's width: for an assignment, the operator's
  bool number = false;         // a number literal, maybe signed
  std::int16_t fraction = -1;  // a number's characters after its decimal point (-1: none)
};

// How the columns of one table are set.
struct ColumnRule {
  std::uint32_t minimal = 1;  // the narrowest gap written
  Justify justify = Justify::Left;
};

// Sets the columns of a table that grows one row at a time. Each added row costs time in
// proportion to its cells, whatever the number of rows before it.
class ColumnSetter {
 public:
  ColumnSetter(ColumnRule rule, std::size_t columns);

  // Adds a row (`cells` holds one cell per column) whose display width is `width` now, when
  // the table with it still fits `limit`: it lines up already, or no row that it changes gets
  // wider than `limit`. Returns false, and leaves the table as it was, otherwise.
  bool add(const Cell* cells, std::int64_t width, std::int64_t limit);

  // Takes every row away.
  void clear();

  // Takes every row away; the rows from now on have `columns` cells.
  void reset(std::size_t columns);

  std::size_t rows() const noexcept { return rows_; }

  // True when every column lines up already: every gap at least kKeptGap and the cells
  // starting in one column (ending, for an operator; for numbers, either, the widest of them
  // clear of every gap).
  bool lined_up() const noexcept { return lined_up_; }

  // The gap widths that line the rows up, row after row (the widths as they are when the
  // table lines up already).
  std::vector<std::uint32_t> widths() const;

 private:
  // What one column knows of its rows.
  struct Column {
    // The largest `before`, less the previous cell's width (`_adj`) and plus the cell's own
    // (`_own`), over the rows.
    std::int64_t before = INT64_MIN;
    std::int64_t before_adj = INT64_MIN;
    std::int64_t before_own = INT64_MIN;
    std::int64_t before_adj_own = INT64_MIN;
    std::int64_t widest = 0;         // the widest cell
    std::int64_t first_start = 0;    // where the first row's cell starts now
    std::int64_t first_end = 0;      // and ends
    std::int64_t rightmost_gap = 0;  // the rightmost gap's start now
    bool number = true;              // every cell a number, each with as many characters
                                     // after its decimal point (or none), so that numbers
                                     // right-aligned line up their points
    std::int16_t fraction = -1;      // the first row's
    bool starts_equal = true;
    bool ends_equal = true;
  };
  // Where the columns go: per column, the start of a cell of width 0 (less the width of the
  // cell for `adjusted` columns).
  struct Placement {
    std::int64_t base;
    bool adjusted;
  };

  Placement place(std::size_t column, const Placement& previous) const;
  bool column_lined_up(const Column& c) const noexcept;

  ColumnRule rule_;
  std::size_t columns_;
  std::size_t rows_ = 0;
  std::vector<Column> cols_;
  std::vector<Column> saved_;
  std::vector<Cell> cells_;  // every row's, row after row
  bool lined_up_ = true;
  // The rows' widths from the last cell's start on, the largest, and less that cell's width.
  std::int64_t tail_ = INT64_MIN;
  std::int64_t tail_adj_ = INT64_MIN;
};

// The gap widths that line up `rows` (`columns` cells each, row after row) as one table, and
// whether it lined up already (then the widths are as they are).
std::vector<std::uint32_t> set_columns(ColumnRule rule, std::size_t columns,
                                       const std::vector<Cell>& cells, bool* kept = nullptr);

}  // namespace marlet
