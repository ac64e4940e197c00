// Fence placement: which lines form statements, and the region of whole statements that
// protects a run. Black and Ruff honour fmt: off / fmt: on only between statements, and not in
// front of a clause that continues a compound statement (elif, else, except, finally, case), so
// a region holding such a clause, a statement at another indent, or a directive of the user's
// is refused. marlet's own fence lines are told apart from a user's so that a later run can
// take them away and place them anew.

#include "fences.h"

#include <algorithm>

namespace marlet {

Statements::Statements(const std::vector<LineFacts>& facts,
                       const std::vector<std::string_view>& lines)
    : facts_(facts),
      lines_(lines),
      start_(facts.size()),
      end_(facts.size()),
      standalone_(facts.size(), 0) {
  const auto n = static_cast<std::uint32_t>(facts.size());
  std::uint32_t open = kNone;
  for (std::uint32_t i = 0; i < n; ++i) {
    const LineFacts& f = facts[i];
    if (open == kNone) {
      if (f.lead == LineLead::Blank || f.lead == LineLead::Comment) {
        start_[i] = end_[i] = i;
        standalone_[i] = 1;
        continue;
      }
      open = i;
    }
    start_[i] = open;
    if (!f.continues && f.depth_after == 0) {
      for (std::uint32_t j = open; j <= i; ++j) end_[j] = i;
      open = kNone;
    }
  }
  if (open != kNone) {
    for (std::uint32_t j = open; j < n; ++j) end_[j] = n - 1;
  }
}

bool Statements::region_for(std::uint32_t first, std::uint32_t last, Region& region) const {
  const auto n = static_cast<std::uint32_t>(facts_.size());
  std::uint32_t s = start_[first];
  std::uint32_t e = end_[last];
  // A fence between a decorator and what it decorates is not kept, so the region starts
  // above the decorators. Imports above the region join it too: Ruff wants a blank line
  // between an import and a fence right after it, and Black allows at most one there.
  while (!standalone_[s]) {
    std::uint32_t p = s;
    std::uint32_t blanks = 0;
    while (p > 0 && standalone_[p - 1]) {
      if (facts_[p - 1].lead == LineLead::Blank) ++blanks;
      --p;
    }
    if (p == 0) break;
    const std::uint32_t above = start_[p - 1];
    const LineLead lead = facts_[above].lead;
    const bool joins = lead == LineLead::Decorator || (lead == LineLead::Import && blanks != 1);
    if (!joins || indent_of(lines_[above]) != indent_of(lines_[s])) break;
    s = above;
  }
  // A region that ends in a decorator runs on to the end of the definition's header.
  while (!standalone_[start_[e]] && facts_[start_[e]].lead == LineLead::Decorator) {
    std::uint32_t p = e + 1;
    while (p < n && standalone_[p]) ++p;
    if (p >= n) return false;
    e = end_[p];
  }
  const std::string_view indent = indent_of(lines_[s]);
  for (std::uint32_t i = s; i <= e; ++i) {
    const LineFacts& f = facts_[i];
    if (f.directive) return false;
    if (standalone_[i] || start_[i] != i) continue;
    if (indent_of(lines_[i]) != indent) return false;
    if (f.lead == LineLead::AlternateHeader) return false;
    if (f.lead == LineLead::SoftKeyword) {  // match or case as a header
      for (std::uint32_t j = i; j <= end_[i]; ++j) {
        if (facts_[j].colon_at_depth0) return false;
      }
    }
  }
  // Blank lines (and the comments after them) that open a block stay inside the fences:
  // Ruff drops a blank line between a block's header and a fence that follows it.
  std::uint32_t top = s;
  bool blank = false;
  while (top > 0 && standalone_[top - 1]) {
    blank = blank || facts_[top - 1].lead == LineLead::Blank;
    --top;
  }
  if (!blank || top == 0 || indent_of(lines_[top - 1]).size() >= indent.size()) top = s;
  region = {top, e, s};
  return true;
}

bool is_own_fence(std::string_view line, bool off) noexcept {
  const std::string_view content = line.substr(indent_length(line));
  return content == (off ? kFenceOff : kFenceOn);
}

std::vector<std::uint8_t> own_fence_lines(const std::vector<std::string_view>& lines,
                                          const std::vector<std::uint8_t>* outside) {
  const std::size_t n = lines.size();
  std::vector<std::uint8_t> own(n, 0);
  std::size_t open = n;  // the fence-off line waiting for its fence-on
  for (std::size_t i = 0; i < n; ++i) {
    if (is_own_fence(lines[i], true)) {
      open = i;
    } else if (open != n && is_own_fence(lines[i], false) &&
               indent_of(lines[i]) == indent_of(lines[open])) {
      const bool touches = outside == nullptr ||
                           std::find(outside->begin() + static_cast<std::ptrdiff_t>(open),
                                     outside->begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     0) != outside->begin() + static_cast<std::ptrdiff_t>(i) + 1;
      if (touches) own[open] = own[i] = 1;
      open = n;
    }
  }
  return own;
}

}  // namespace marlet
