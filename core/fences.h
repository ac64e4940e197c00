// Internal: how lines form statements, the regions of whole statements that fence lines may
// enclose so that Black and Ruff keep them, and marlet's own fence lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "line_facts.h"
#include "reformatter.h"

namespace marlet {

struct LineScan;

inline constexpr std::uint32_t kNone = UINT32_MAX;

// The indentation of `line`.
inline std::string_view indent_of(std::string_view line) noexcept {
  return line.substr(0, indent_length(line));
}

// Lines first..last (0-based, inclusive) fenced as one, the fences at the indent of line
// `statement`, the region's first statement.
struct Region {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t statement;
};

// How the lines of one text form statements.
class Statements {
 public:
  Statements(const std::vector<LineFacts>& facts, const std::vector<std::string_view>& lines);

  // The region that protects lines first..last, or false when no fence there would be kept.
  bool region_for(std::uint32_t first, std::uint32_t last, Region& region) const;

  // The first and last lines of the statement that holds line `i`.
  std::uint32_t start(std::uint32_t i) const noexcept { return start_[i]; }
  std::uint32_t end(std::uint32_t i) const noexcept { return end_[i]; }
  // True for a blank or comment line between statements.
  bool standalone(std::uint32_t i) const noexcept { return standalone_[i] != 0; }

 private:
  const std::vector<LineFacts>& facts_;
  const std::vector<std::string_view>& lines_;
  std::vector<std::uint32_t> start_;      // first line of the statement that holds each line
  std::vector<std::uint32_t> end_;        // last line of that statement
  std::vector<std::uint8_t> standalone_;  // a blank or comment line between statements
  std::uint32_t unclosed_ = kNone;        // the first line of a statement the text never ends
};

// True when `line` is marlet's own fence-off (`off`) or fence-on line, at any indent.
bool is_own_fence(std::string_view line, bool off) noexcept;

// Marks (1) marlet's own fence lines: a fence-off line and the next fence-on line at its indent,
// with no other fence-off line between, both comment lines between statements. With `outside`
// (1 for each line that may not change), only pairs that enclose or stand on a line that may
// change are marked. The lines are read by the line scan; when some line reads as a fence-off
// line and `scan` is given, every line is scanned into it (its lines: `lines` without final
// carriage returns), for the caller to keep the lines that stay (keep_lines); otherwise
// `scan` is left as it is.
std::vector<std::uint8_t> own_fence_lines(const std::vector<std::string_view>& lines,
                                          const std::vector<std::uint8_t>* outside,
                                          LineScan* scan = nullptr);

// Marks (1) the lines of the regions that Black or Ruff leaves as they are: from a comment line
// that opens one (`# fmt: off`, `# yapf: disable`, as either formatter reads them: Black also
// after another comment or before a `;`, Ruff also without a space after the colon) to the
// comment line that closes it in the same block, or else to the end of that block. Where the
// two formatters read a region differently, the wider reading is taken. With `own_apart`,
// marlet's own fence lines (placed anew by the caller, or kept as they are) open none.
std::vector<std::uint8_t> user_regions(const std::vector<LineFacts>& facts,
                                       const std::vector<std::string_view>& lines, bool own_apart);

}  // namespace marlet
