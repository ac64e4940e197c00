// The anchors layout, in four steps over the lines of a text:
//
//   1. scan (line_scan.cc): every line is cut into tokens, with the facts that runs and fence
//      placement need; protection then excludes the lines it cannot keep (protect.cc);
//   2. anchors (anchor_finders.cc): each line that may line up gets the gaps where it may;
//   3. runs: per kind (anchor_kinds.h, in its run order: assignments, annotations, dict
//      entries, table cells, then comments, whose column depends on the others), consecutive
//      lines of one group form a run, closed by gofmt's size rule and by the line length;
//   4. each run's gaps are set to their minimal width plus what lines the anchors up, unless
//      they line up already (columns.cc).
//
// Widths are display columns. Only gaps change: every other byte of a line stays as written.

#include "anchors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anchor_finders.h"
#include "anchor_kinds.h"
#include "columns.h"
#include "fences.h"
#include "line_scan.h"
#include "protect.h"

namespace marlet {
namespace {

// gofmt's size rule: a line whose lead, or the lead of the line before it, is wider than this,
// and this many times wider or narrower than the geometric mean of the run's leads, ends the
// run (leads measured from the indentation). Trailing comments line up whatever the code's
// width, as gofmt's do.
constexpr double kSmallLead = 40;
constexpr double kLeadRatio = 2.5;

class Aligner {
 public:
  Aligner(std::vector<std::string_view> lines, const std::vector<std::uint8_t>& frozen,
          const AnchorOptions& options, AnchorLayout& out)
      : scan_(out.lines, out.facts), frozen_(frozen), options_(options), out_(out) {
    out_.lines = std::move(lines);
    const std::size_t n = out_.lines.size();
    out_.rewritten.assign(n, -1);
    out_.header_of.assign(n, kNone);
  }

  void run() {
    scan_lines(scan_);
    // How the lines form statements matters only to directives and to protection.
    if (scan_.any_directive || options_.protect) {
      const Statements statements(out_.facts, out_.lines);
      if (options_.protect) {
        drop_own_skips(scan_, statements, options_.users_skips, out_.dropped_skips);
      }
      exclude_directives(scan_, statements);
      if (options_.protect) {
        exclude_unprotected(scan_, statements, options_.line_length, out_.header_of);
      }
    }
    find_anchors(scan_, anchors_);
    for (const KindRule& rule : kKinds) {
      if (rule.grouping == Grouping::TableOpener) {
        table_runs();
      } else {
        single_gap_runs(rule);
      }
    }
    std::sort(out_.runs.begin(), out_.runs.end(),
              [](const AnchorRun& a, const AnchorRun& b) { return a.first < b.first; });
    write_lines();
  }

 private:
  bool same_group(std::uint32_t a, std::uint32_t b) const;
  bool same_comment_group(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t gap_of(Kind kind, std::uint32_t i) const;
  void single_gap_runs(const KindRule& rule);
  void apply_single(const KindRule& rule, const std::vector<std::uint32_t>& run);
  void table_runs();
  void note_run(std::uint32_t first, std::uint32_t last, bool widened);
  void write_lines();

  LineScan scan_;
  Anchors anchors_;
  const std::vector<std::uint8_t>& frozen_;
  const AnchorOptions options_;
  AnchorLayout& out_;
};

bool Aligner::same_group(std::uint32_t a, std::uint32_t b) const {
  const ScannedLine& A = scan_.info[a];
  const ScannedLine& B = scan_.info[b];
  return A.bracket == B.bracket && A.indent == B.indent &&
         scan_.lines[a].substr(0, A.indent) == scan_.lines[b].substr(0, B.indent);
}

// Trailing comments line up over the lines of statements at one indentation: the first line of
// a statement and the lines that continue it (inside its brackets) count at the statement's.
bool Aligner::same_comment_group(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t sa = scan_.info[a].statement_line;
  const std::uint32_t sb = scan_.info[b].statement_line;
  return scan_.info[sa].indent == scan_.info[sb].indent &&
         scan_.lines[sa].substr(0, scan_.info[sa].indent) ==
             scan_.lines[sb].substr(0, scan_.info[sb].indent);
}

std::uint32_t Aligner::gap_of(Kind kind, std::uint32_t i) const {
  const LineAnchors& L = anchors_.lines[i];
  if (kind == Kind::Comment) return L.comment_gap;
  return L.kind == kind ? L.main_gap : kNoGap;
}

void Aligner::note_run(std::uint32_t first, std::uint32_t last, bool widened) {
  AnchorRun run;
  run.first = first;
  run.last = last;
  run.widened = widened;
  run.header = out_.header_of[first] != kNone;
  out_.runs.push_back(run);
}

// The narrowest gap of a run that is kept because its anchors line up already: one space,
// the minimal width of every anchor but comments. Comments that a person lined up one space
// after the widest code stay there too (a common hand style); marlet itself writes two.
constexpr std::uint32_t kKeptGap = 1;

// Runs of one gap per line: assignments, annotations, dict entries, comments.
void Aligner::single_gap_runs(const KindRule& rule) {
  const Kind kind = rule.kind;
  const std::uint32_t minimal = rule.minimal;
  const auto limit = static_cast<std::int64_t>(options_.line_length);
  std::vector<std::uint32_t> run;
  std::vector<std::int64_t> ends;    // where each line's anchor ends now
  std::vector<std::int64_t> behind;  // what follows it on the line
  double log_sum = 0;
  std::int64_t previous_size = 0;
  std::int64_t column = 0;  // where the anchors would end: the widest lead's need
  std::int64_t tail = 0;    // the widest part of a line behind its anchor
  bool lined_up = true;     // the run's anchors line up already, every gap at least kKeptGap
  const auto close = [&] {
    if (run.size() >= 2) apply_single(rule, run);
    run.clear();
    ends.clear();
    behind.clear();
    log_sum = 0;
  };
  // True when no line of the run would be made wider than the limit with its anchor at `at`
  // (a line that is wider already may stay in a run that leaves it as it is).
  const auto fits = [&](std::int64_t at, std::int64_t widest_tail) {
    if (at + widest_tail <= limit) return true;
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (ends[k] != at && at + behind[k] > limit) return false;
    }
    return true;
  };
  for (const std::uint32_t i : anchors_.with_gap[static_cast<std::size_t>(kind)]) {
    const std::uint32_t g = gap_of(kind, i);
    if (!run.empty() && i != run.back() + 1) close();  // a line between without such a gap
    const std::int64_t lead = lead_now(anchors_, i, g);
    const std::int64_t op = rule.justify == Justify::OperatorEnd ? anchors_.lines[i].op_width : 0;
    const std::int64_t size = std::max<std::int64_t>(1, lead - scan_.info[i].indent);
    const std::int64_t need = lead + minimal + op;
    const std::int64_t now = lead + anchors_.gaps[g].width + op;
    // What follows the anchor, with the `# fmt: skip` that a header's last line takes.
    const std::int64_t skip = out_.header_of[i] == i ? static_cast<std::int64_t>(kSkipWidth) : 0;
    const std::int64_t after = width_now(scan_, anchors_, i) - now + skip;
    if (!run.empty()) {
      bool breaks = rule.grouping == Grouping::Statement ? !same_comment_group(run.back(), i)
                                                         : !same_group(run.back(), i);
      // gofmt's rule: two leads of at most 40 columns always line up.
      if (!breaks && rule.size_rule && (size > kSmallLead || previous_size > kSmallLead)) {
        const double mean = std::exp(log_sum / static_cast<double>(run.size()));
        const double ratio = static_cast<double>(size) / mean;
        breaks = ratio >= kLeadRatio || ratio * kLeadRatio <= 1;
      }
      if (!breaks) {
        const bool still_lined_up =
            lined_up && now == ends.front() && anchors_.gaps[g].width >= kKeptGap;
        run.push_back(i);
        ends.push_back(now);
        behind.push_back(after);
        breaks = !still_lined_up && !fits(std::max(column, need), std::max(tail, after));
        run.pop_back();
        ends.pop_back();
        behind.pop_back();
      }
      if (breaks) close();
    }
    if (run.empty()) {
      column = need;
      tail = after;
      lined_up = anchors_.gaps[g].width >= kKeptGap;
    } else {
      column = std::max(column, need);
      tail = std::max(tail, after);
      lined_up = lined_up && now == ends.front() && anchors_.gaps[g].width >= kKeptGap;
    }
    run.push_back(i);
    ends.push_back(now);
    behind.push_back(after);
    log_sum += std::log(static_cast<double>(size));
    previous_size = size;
  }
  close();
}

void Aligner::apply_single(const KindRule& rule, const std::vector<std::uint32_t>& run) {
  const Kind kind = rule.kind;
  const std::uint32_t minimal = rule.minimal;
  bool frozen = true;
  for (std::uint32_t i : run) frozen = frozen && frozen_[i] != 0;
  if (frozen) return;
  // Already lined up, every gap at least what such a run keeps: left byte for byte.
  bool aligned = true;
  std::int64_t column = -1;
  std::int64_t needed = 0;
  const auto op = [&](std::uint32_t i) -> std::int64_t {
    return rule.justify == Justify::OperatorEnd ? anchors_.lines[i].op_width : 0;
  };
  for (std::uint32_t i : run) {
    const std::uint32_t g = gap_of(kind, i);
    const std::int64_t lead = lead_now(anchors_, i, g);
    const std::int64_t end = lead + anchors_.gaps[g].width + op(i);
    if (anchors_.gaps[g].width < kKeptGap || (column >= 0 && end != column)) aligned = false;
    column = end;
    needed = std::max<std::int64_t>(needed, lead + minimal + op(i));
  }
  bool widened = false;
  for (std::uint32_t i : run) {
    const std::uint32_t g = gap_of(kind, i);
    if (!aligned) {
      anchors_.gaps[g].width =
          static_cast<std::uint32_t>(needed - lead_now(anchors_, i, g) - op(i));
    }
    widened = widened || anchors_.gaps[g].width > minimal;
  }
  note_run(run.front(), run.back(), widened);
}

void Aligner::table_runs() {
  const auto limit = static_cast<std::int64_t>(options_.line_length);
  std::vector<std::uint32_t> group;
  const auto flush = [&] {
    std::size_t begin = 0;
    while (group.size() - begin >= 2) {
      std::vector<std::uint32_t> rows(group.begin() + static_cast<std::ptrdiff_t>(begin),
                                      group.end());
      // The longest head of the group that fits the line length (a longer head only widens).
      std::size_t lo = 1;
      std::size_t hi = rows.size();
      while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (align_table(scan_, anchors_, rows, mid, false) <= limit) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      if (lo >= 2) {
        bool frozen = true;
        for (std::size_t r = 0; r < lo; ++r) frozen = frozen && frozen_[rows[r]] != 0;
        if (!frozen) {
          align_table(scan_, anchors_, rows, lo, true);
          bool widened = false;
          for (std::size_t r = 0; r < lo; ++r) {
            const LineAnchors& L = anchors_.lines[rows[r]];
            for (std::uint32_t c = 0; c + 1 < L.cells; ++c) {
              widened = widened || anchors_.gaps[L.table_gap + c].width > 1;
            }
          }
          note_run(rows[0], rows[lo - 1], widened);
        }
      }
      begin += lo;
    }
    group.clear();
  };
  for (std::uint32_t i = 0; i < scan_.info.size(); ++i) {
    const LineAnchors& L = anchors_.lines[i];
    if (L.table_key < 0 || width_now(scan_, anchors_, i) > limit) {
      if (!group.empty()) flush();
      continue;
    }
    if (!group.empty()) {
      const LineAnchors& P = anchors_.lines[group.back()];
      if (!same_group(group.back(), i) || P.table_key != L.table_key || P.in_value != L.in_value) {
        flush();
      }
    }
    group.push_back(i);
  }
  flush();
}

void Aligner::write_lines() {
  for (std::uint32_t i = 0; i < scan_.info.size(); ++i) {
    const LineAnchors& L = anchors_.lines[i];
    bool changed = false;
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      changed = changed || anchors_.gaps[g].width != anchors_.gaps[g].end - anchors_.gaps[g].begin;
    }
    if (!changed) continue;
    const std::string_view line = scan_.lines[i];
    std::string text;
    text.reserve(line.size() + 16);
    std::uint32_t at = 0;
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      text.append(line.substr(at, anchors_.gaps[g].begin - at));
      text.append(anchors_.gaps[g].width, ' ');
      at = anchors_.gaps[g].end;
    }
    text.append(line.substr(at));
    out_.rewritten[i] = static_cast<std::int32_t>(out_.texts.size());
    out_.texts.push_back(std::move(text));
  }
}

}  // namespace

AnchorLayout layout_anchors(std::vector<std::string_view> lines,
                            const std::vector<std::uint8_t>& frozen, const AnchorOptions& options) {
  AnchorLayout out;
  Aligner(std::move(lines), frozen, options, out).run();
  return out;
}

}  // namespace marlet
