// Fence placement for other formatters, line ranges and the fixpoint.
//
// One pass runs the ordinary Reformatter with a trace and without fence lines, so that output
// line i stands for input line i. The trace tells which runs were aligned and how the lines
// form statements (brackets, backslashes and string literals that go on across lines). Each
// run that needs protection is then given a region of whole statements: the statements that
// hold its first and last lines, widened over decorators to the definition they decorate and
// over the imports above it.
// Black and Ruff honour fmt: off / fmt: on only between statements, and not in front of a
// clause that continues a compound statement (elif, else, except, finally, case), so a region
// holding such a clause, a statement at another indent, or a directive of the user's is
// refused, and its run is left as it was.

#include "format.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reformatter.h"

namespace marlet {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

std::string_view indent_of(std::string_view line) noexcept {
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
  Statements(const std::vector<LineFacts>& facts, const std::vector<std::string_view>& lines)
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

  // The region that protects lines first..last, or false when no fence there would be kept.
  bool region_for(std::uint32_t first, std::uint32_t last, Region& region) const {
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

 private:
  const std::vector<LineFacts>& facts_;
  const std::vector<std::string_view>& lines_;
  std::vector<std::uint32_t> start_;      // first line of the statement that holds each line
  std::vector<std::uint32_t> end_;        // last line of that statement
  std::vector<std::uint8_t> standalone_;  // a blank or comment line between statements
};

struct Pass {
  std::string text;
  std::vector<std::uint32_t> line_map;  // input line -> its output line, both 0-based
  std::size_t aligned_runs = 0;
  std::size_t unprotected_runs = 0;
};

Pass run_pass(std::string_view code, bool add_fmt_tag, bool limited,
              const std::vector<LineRange>& ranges) {
  std::vector<std::string_view> lines;
  for_each_line(code, [&](std::string_view line) { lines.push_back(line); });
  const auto n = static_cast<std::uint32_t>(lines.size());
  LineSink sink;
  sink.keep_ends = true;
  sink.text.reserve(code.size() + code.size() / 4 + 16);
  ReformatTrace trace;
  trace.lines.reserve(n);
  Reformatter reformatter(add_fmt_tag, false, sink, &trace, /*keep_page_breaks=*/true);
  for (std::string_view line : lines) reformatter.feed(line);
  reformatter.finish();

  // Which lines may change: all, or those in the ranges and the runs that touch them.
  std::vector<std::uint8_t> verbatim(n, 0);
  if (limited) {
    std::fill(verbatim.begin(), verbatim.end(), 1);
    for (const LineRange& r : ranges) {
      const std::int64_t first = std::max<std::int64_t>(r.first, 1) - 1;
      const std::int64_t last = std::min<std::int64_t>(r.last, n) - 1;
      for (std::int64_t i = first; i <= last; ++i) verbatim[static_cast<std::size_t>(i)] = 0;
    }
  }

  Pass pass;
  const Statements statements(trace.lines, lines);
  std::vector<Region> regions;
  for (const AlignedRun& run : trace.runs) {
    const bool aligned = run.kind == AlignedRun::Kind::Aligned;
    const auto begin = verbatim.begin() + run.first;
    const auto end = verbatim.begin() + run.last + 1;
    if (limited && std::find(begin, end, 0) == end) continue;  // wholly outside the ranges
    // Comment lines come out as they went in, aligned or not: nothing to protect.
    if (aligned && std::all_of(trace.lines.begin() + run.first, trace.lines.begin() + run.last + 1,
                               [](const LineFacts& f) { return f.comment_only; })) {
      continue;
    }
    Region region{};
    if (!aligned || add_fmt_tag) {
      if (!statements.region_for(run.first, run.last, region)) {
        if (aligned) {
          std::fill(begin, end, 1);
          ++pass.unprotected_runs;
        }
        continue;
      }
      const bool joins =
          !regions.empty() &&
          (region.first <= regions.back().last ||
           (region.first == regions.back().last + 1 &&
            indent_of(lines[region.statement]) == indent_of(lines[regions.back().statement])));
      if (joins) {
        regions.back().last = std::max(regions.back().last, region.last);
      } else {
        regions.push_back(region);
      }
    }
    if (aligned) {
      std::fill(begin, end, 0);
      ++pass.aligned_runs;
    }
  }

  pass.text.reserve(sink.text.size() + regions.size() * 48);
  pass.line_map.resize(n);
  std::size_t out_line = 0;
  std::size_t next_region = 0;
  std::size_t start = 0;
  const auto add = [&](std::string_view indent, std::string_view text) {
    pass.text.append(indent);
    pass.text.append(text);
    pass.text.push_back('\n');
    ++out_line;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t stop = sink.ends[i];
    const bool opens = next_region < regions.size() && regions[next_region].first == i;
    if (opens) add(indent_of(lines[regions[next_region].statement]), kFenceOff);
    pass.line_map[i] = static_cast<std::uint32_t>(out_line);
    if (verbatim[i]) {
      add({}, without_final_cr(lines[i]));
    } else {
      add({}, std::string_view(sink.text).substr(start, stop - start));
    }
    start = stop + 1;
    if (next_region < regions.size() && regions[next_region].last == i) {
      add(indent_of(lines[regions[next_region].statement]), kFenceOn);
      ++next_region;
    }
  }
  return pass;
}

}  // namespace

FormatResult format_source(std::string_view code, const FormatOptions& options) {
  FormatResult result;
  const bool limited = !options.line_ranges.empty();
  std::vector<LineRange> ranges = options.line_ranges;
  std::string current(code);
  const int max_passes = std::max(options.max_passes, 1);
  for (int pass_number = 1; pass_number <= max_passes; ++pass_number) {
    Pass pass = run_pass(current, options.add_fmt_tag, limited, ranges);
    result.passes = pass_number;
    if (pass_number == 1) {
      result.aligned_runs = pass.aligned_runs;
      result.unprotected_runs = pass.unprotected_runs;
    }
    if (pass.text == current) {
      result.text = std::move(current);
      return result;
    }
    // The ranges follow their lines past the fence lines this pass put in.
    const auto n = static_cast<std::int64_t>(pass.line_map.size());
    for (LineRange& r : ranges) {
      const std::int64_t first = std::max<std::int64_t>(r.first, 1);
      const std::int64_t last = std::min<std::int64_t>(r.last, n);
      if (first > last) {
        r = {0, -1};
        continue;
      }
      r = {pass.line_map[static_cast<std::size_t>(first - 1)] + 1,
           pass.line_map[static_cast<std::size_t>(last - 1)] + 1};
    }
    current = std::move(pass.text);
  }
  result.text = std::move(current);
  result.stable = false;
  return result;
}

}  // namespace marlet
