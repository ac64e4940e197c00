// Internal: the anchors layout. Lines stay as written; only the gaps at anchors (the `=` of
// assignments, the `:` of annotations and dict entries, the commas of table rows, the `#` of
// trailing comments) are widened, so that the anchors of consecutive lines line up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anchor_kinds.h"
#include "fences.h"
#include "line_scan.h"
#include "reformatter.h"

namespace marlet {

struct LineScan;

// How the anchors layout works.
struct AnchorOptions {
  std::size_t line_length = 88;   // no run makes a line wider than this, in display columns
  bool protect = false;           // only lines that fences or `# fmt: skip` can protect join runs
  KindSet kinds = kDefaultKinds;  // the kinds of anchors that line up
  // Per line (or empty): 1 for a line that marlet protected before (between its own fences).
  // Its gaps at anchors go back to their minimal widths before the runs are formed, so that
  // it is laid out from the code alone, as if it had never been aligned.
  std::vector<std::uint8_t> fresh;
  // Per line (or empty): 1 for a line that joins no run, its gaps as they are (fresh: minimal).
  std::vector<std::uint8_t> left;
  // marlet's own `# fmt: skip` stays on a header whose last line is frozen (outside the line
  // ranges); false takes it away there too (the layout then only takes the skips away).
  bool frozen_keeps_skips = true;
  // The scan of the text that this one was laid out from, to take over its unchanged lines
  // from (or null); and where to keep this text's scan for the next layout (or null).
  const ScanMemo* scanned = nullptr;
  ScanMemo* keep_scan = nullptr;
};

// A run of two or more lines whose anchors were lined up.
struct AnchorRun {
  std::uint32_t first = 0;   // its first line, 0-based
  std::uint32_t last = 0;    // its last line; with protection, the last line of the attribute
                             // docstring right below its last statement, which its fences hold
  bool widened = false;      // some gap is wider than its minimal width: Black would narrow it
  std::uint32_t padded = 0;  // its lines with such a gap
  bool header = false;       // it lies in a definition's parameters: `# fmt: skip` protects it
};

// The layout of one text.
struct AnchorLayout {
  std::vector<LineFacts> facts;              // per line, as fence placement needs them
  std::vector<std::string_view> lines;       // the lines without marlet's own `# fmt: skip`
  std::vector<std::string> texts;            // lines that changed, in full
  std::vector<std::int32_t> rewritten;       // per line: its index in `texts`, or -1 when kept
  std::vector<AnchorRun> runs;               // in order of their first lines, of every kind
  std::vector<std::uint32_t> header_of;      // per line: the last line of the definition header
                                             // whose parameters hold it, or kNone
  std::vector<std::uint32_t> dropped_skips;  // lines whose own `# fmt: skip` was taken away
  // How `lines` form statements, built once when protection or a directive needed it (over
  // `facts` and `lines`, so the layout must stay where it was laid out).
  std::unique_ptr<Statements> statements;
};

// Lines up the anchors of `lines` (no line ends) into `out`, which starts empty. A run with no
// line where `frozen` is 0 is left as it is. marlet's own `# fmt: skip` at the end of a
// definition header whose parameters are aligned is taken away first, and the header's lines
// are laid out as `fresh` ones (the skip is placed anew by whoever protects the runs, where a
// run still needs it). `scanned`, when given, is the line scan of `lines`, which the layout
// takes instead of scanning them again.
void layout_anchors(std::vector<std::string_view> lines, const std::vector<std::uint8_t>& frozen,
                    const AnchorOptions& options, AnchorLayout& out,
                    const LineScan* scanned = nullptr);

// The trailing comment that marks a definition header as protected.
inline constexpr std::string_view kSkipComment = "# fmt: skip";
// What the header's last line grows by: two spaces and the comment.
inline constexpr std::size_t kSkipWidth = 2 + kSkipComment.size();

}  // namespace marlet
