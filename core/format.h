// The reformatting that the marlet command and API use: the anchors layout, or the alignment
// of PythonLineTokenizer::reformat_buffer, with protection placed where other formatters honour
// it, optionally limited to line ranges, in one pass that is its own fixpoint. marlet's
// own fence lines are taken away first and placed anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "anchor_kinds.h"

namespace marlet {

// Lines first..last of the input, 1-based and inclusive.
struct LineRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Which lines line up, and how.
enum class Layout : std::uint8_t {
  Anchors,  // lines kept as written, only the gaps at anchors widened (anchors.h)
  Tokens,   // every token position of a run a column, re-spaced (reformat_buffer)
};

// How format_source works.
struct FormatOptions {
  Layout layout = Layout::Anchors;
  std::size_t line_length = 88;        // the anchors layout makes no line wider than this
  bool add_fmt_tag = false;            // protect every aligned run where Black and Ruff keep it
  std::vector<LineRange> line_ranges;  // when not empty, only runs touching these change
  bool confirm = true;                 // a second pass checks that the first one is a fixpoint
  KindSet kinds = kDefaultKinds;       // the anchors layout lines up these kinds only
  // With confirm, called with the text that the check's pass reads, before that pass runs
  // (not at all when no such pass runs); the view holds only during the call.
  std::function<void(std::string_view)> before_check;
};

// The text and what was done to it.
struct FormatResult {
  std::string text;
  bool stable = true;                // false when the check's pass would change `text`
  int passes = 0;                    // passes run, the check's among them
  std::size_t aligned_runs = 0;      // runs of two or more lines aligned by the first pass
  std::size_t unprotected_runs = 0;  // runs left as they were because no fence could hold them
};

// Reformats `code` (lines end in "\n") in one pass, whose output a further pass leaves as it
// is; with `confirm`, a second pass checks that (and `stable` says what it found). With fences, a
// run inside brackets is fenced around the whole statement that holds it, at that statement's
// indent (in the anchors layout, a run in a definition's parameters gets a trailing `# fmt: skip`
// on the header instead); where no such protection would be kept by Black and Ruff, the run is left
// as it was.
FormatResult format_source(std::string_view code, const FormatOptions& options);

}  // namespace marlet
