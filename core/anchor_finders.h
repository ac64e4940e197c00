// Internal: the anchors of each line (anchor_kinds.h), as gaps of white space in the line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "anchor_kinds.h"
#include "line_scan.h"

namespace marlet {

inline constexpr std::uint32_t kNoGap = UINT32_MAX;

// White space at an anchor. `width` is what the layout sets it to (at first, as written).
struct Gap {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t width;
  std::uint32_t lead;          // display width of the line in front of it, as written
  std::uint32_t cell = 0;      // the width of what lines up after it: a table cell, an
                               // assignment operator (0 for the other kinds)
  bool number = false;         // for a table cell: the cell is a number literal, maybe signed
  std::int16_t fraction = -1;  // for a number: the characters after its decimal point (-1:
                               // none), so that right-aligned numbers line up their points
  bool spaced = false;         // for a colon: white space in front of it, as a person who lines
                               // up the colons writes (Black takes it away)
};

// The anchors of one line.
struct LineAnchors {
  Kind kind = Kind::None;              // the kind of `main_gap`: assignment, annotation, dict entry
  std::uint32_t main_gap = kNoGap;     // the gap of `kind`
  std::uint32_t default_gap = kNoGap;  // before the `=` after an annotation's type
  std::uint32_t table_gap = kNoGap;    // the first cell gap; cells - 1 of them follow in a row
  std::uint32_t cells = 0;
  std::int32_t table_key = -1;  // the row's opener text and cell count, as a key
  std::uint32_t comment_gap = kNoGap;
  std::uint32_t gap_begin = 0;  // the line's gaps in the store, in order
  std::uint32_t gap_count = 0;
  bool in_value = false;  // its table row is a dict entry's value
  // For an assignment or annotated statement: the shape of its target (names, tuples,
  // subscripts, attributes of one object) as a key, and its tokens 0..target_end-1; the value
  // is read from value_from on.
  std::int32_t target_key = -1;
  std::uint32_t target_end = 0;
  std::uint32_t value_from = 0;
};

// The anchors of every line.
struct Anchors {
  std::vector<LineAnchors> lines;
  std::vector<Gap> gaps;
  // Per kind, the lines with a gap (for tables, a row) of it, in order.
  std::vector<std::uint32_t> with_gap[kKindCount];
};

// Finds the anchors of the kinds in `kinds` on every line of `scan` that is not excluded; a
// kind not in `kinds` has no gaps in `with_gap`, so none of its runs form. With `protect`, the
// trailing comments of import statements are no anchors: their fence would take in the whole
// import.
void find_anchors(const LineScan& scan, KindSet kinds, bool protect, Anchors& anchors);

// True when a trailing comment holds a directive that a tool reads (`# noqa`, `# type:`,
// `# pragma:`, `# pyright:`, `# mypy:`, `# pylint:`, the formatters' own): never an anchor.
bool is_tool_directive(std::string_view comment) noexcept;

// The anchor that the first line i of a statement over lines opens with, as its one-line form
// would have it: Kind::Annotation for a target and `:`, Kind::Assignment for a target and an
// assignment operator, both at bracket depth 0 (`limits = (`, `TABLE: Final = {`), else
// Kind::None.
Kind wrapped_statement_kind(const LineScan& scan, std::uint32_t i);

}  // namespace marlet
