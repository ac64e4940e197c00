// The reformatting that the marlet command and API use: the same alignment as
// PythonLineTokenizer::reformat_buffer, with fences placed where other formatters honour them,
// optionally limited to line ranges, and repeated until the text stops changing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlet {

// Lines first..last of the input, 1-based and inclusive.
struct LineRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// How format_source works.
struct FormatOptions {
  bool add_fmt_tag = false;            // protect every aligned run with fmt: off / fmt: on
  std::vector<LineRange> line_ranges;  // when not empty, only runs touching these change
  int max_passes = 4;                  // passes tried before the output counts as unstable
};

// The text and what was done to it.
struct FormatResult {
  std::string text;
  bool stable = true;                // a further pass would leave `text` as it is
  int passes = 0;                    // passes run, the last one changing nothing when stable
  std::size_t aligned_runs = 0;      // runs of two or more lines aligned by the first pass
  std::size_t unprotected_runs = 0;  // runs left as they were because no fence could hold them
};

// Reformats `code` (lines end in "\n") until a pass changes nothing. With fences, a run inside
// brackets is fenced around the whole statement that holds it, at that statement's indent;
// where no such fence would be kept by Black and Ruff, the run is left as it was.
FormatResult format_source(std::string_view code, const FormatOptions& options);

}  // namespace marlet
