// The column setter. A column's cells start where the row that needs it most puts them: at
// its gap's start plus the minimal width. Which row that is follows from a few maxima per
// column over the rows, so a row is added, and the table measured, without going over the
// rows before it: in time proportional to the row's cells.

#include "columns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace marlet {

ColumnSetter::ColumnSetter(ColumnRule rule, std::size_t columns)
    : rule_(rule), columns_(columns), cols_(columns) {}

void ColumnSetter::clear() {
  cols_.assign(columns_, Column{});
  cells_.clear();
  rows_ = 0;
  lined_up_ = true;
  tail_ = tail_adj_ = INT64_MIN;
}

void ColumnSetter::reset(std::size_t columns) {
  clear();
  columns_ = columns;
  cols_.assign(columns_, Column{});
}

bool ColumnSetter::column_lined_up(const Column& c) const noexcept {
  switch (rule_.justify) {
    case Justify::Left:
      return c.starts_equal;
    case Justify::OperatorEnd:
      return c.ends_equal;
    case Justify::NumbersRight:
      // Numbers end in one column, and the widest of them stands clear of every gap.
      return c.starts_equal ||
             (c.number && c.ends_equal && c.first_end - c.widest > c.rightmost_gap);
  }
  return false;
}

ColumnSetter::Placement ColumnSetter::place(std::size_t column, const Placement& previous) const {
  const Column& c = cols_[column];
  const bool own = rule_.justify == Justify::OperatorEnd;
  const std::int64_t before =
      previous.adjusted ? (own ? c.before_adj_own : c.before_adj) : (own ? c.before_own : c.before);
  const std::int64_t at = previous.base + before + rule_.minimal;
  if (own) return {at, true};  // where the operators end
  if (rule_.justify == Justify::NumbersRight && c.number) return {at + c.widest, true};
  return {at, false};
}

bool ColumnSetter::add(const Cell* cells, std::int64_t width, std::int64_t limit) {
  saved_ = cols_;
  bool lined_up = true;
  std::int64_t start = 0;  // where the previous cell starts now
  std::int64_t previous_width = 0;
  for (std::size_t c = 0; c < columns_; ++c) {
    const Cell& x = cells[c];
    Column& k = cols_[c];
    const std::int64_t lead = start + x.before;
    start = lead + x.gap;
    const std::int64_t w = x.width;
    k.before = std::max(k.before, x.before);
    k.before_adj = std::max(k.before_adj, x.before - previous_width);
    k.before_own = std::max(k.before_own, x.before + w);
    k.before_adj_own = std::max(k.before_adj_own, x.before - previous_width + w);
    if (rows_ == 0) {
      k.fraction = x.fraction;
      k.first_start = start;
      k.first_end = start + w;
      k.rightmost_gap = lead;
    } else {
      k.starts_equal = k.starts_equal && start == k.first_start;
      k.ends_equal = k.ends_equal && start + w == k.first_end;
      k.rightmost_gap = std::max(k.rightmost_gap, lead);
    }
    if (x.gap < kKeptGap) k.starts_equal = k.ends_equal = false;
    k.widest = std::max(k.widest, w);
    k.number = k.number && x.number && x.fraction == k.fraction;
    lined_up = lined_up && column_lined_up(k);
    previous_width = w;
  }
  const std::int64_t tail = width - start;  // from the last cell's start
  if (rows_ > 0 && !lined_up) {
    Placement p{0, false};
    for (std::size_t c = 0; c < columns_; ++c) p = place(c, p);
    const std::int64_t own_tail = p.adjusted ? tail - previous_width : tail;
    const std::int64_t widest = p.base + std::max(p.adjusted ? tail_adj_ : tail_, own_tail);
    if (widest > limit) {
      cols_.swap(saved_);
      return false;
    }
  }
  lined_up_ = rows_ == 0 ? lined_up : lined_up_ && lined_up;
  tail_ = std::max(tail_, tail);
  tail_adj_ = std::max(tail_adj_, tail - previous_width);
  cells_.insert(cells_.end(), cells, cells + columns_);
  ++rows_;
  return true;
}

std::vector<std::uint32_t> ColumnSetter::widths() const {
  std::vector<std::uint32_t> out(cells_.size());
  if (lined_up_) {
    for (std::size_t i = 0; i < cells_.size(); ++i) out[i] = cells_[i].gap;
    return out;
  }
  std::vector<Placement> placed(columns_);
  Placement p{0, false};
  for (std::size_t c = 0; c < columns_; ++c) placed[c] = p = place(c, p);
  for (std::size_t r = 0; r < rows_; ++r) {
    std::int64_t start = 0;
    for (std::size_t c = 0; c < columns_; ++c) {
      const Cell& x = cells_[r * columns_ + c];
      const std::int64_t lead = start + x.before;
      start = placed[c].base - (placed[c].adjusted ? x.width : 0);
      out[r * columns_ + c] = static_cast<std::uint32_t>(start - lead);
    }
  }
  return out;
}

std::vector<std::uint32_t> set_columns(ColumnRule rule, std::size_t columns,
                                       const std::vector<Cell>& cells, bool* kept) {
  ColumnSetter setter(rule, columns);
  for (std::size_t i = 0; i + columns <= cells.size(); i += columns) {
    setter.add(cells.data() + i, 0, INT64_MAX);
  }
  if (kept != nullptr) *kept = setter.lined_up();
  return setter.widths();
}

}  // namespace marlet
