// The anchors layout, in four steps over the lines of a text:
//
//   1. scan (line_scan.cc): every line is cut into tokens, with the facts that runs and fence
//      placement need; protection then excludes the lines it cannot keep (protect.cc);
//   2. anchors (anchor_finders.cc): each line that may line up gets the gaps where it may;
//   3. runs: per kind that the options turn on (anchor_kinds.h, in its run order: assignments,
//      annotations, defaults, dict entries, table cells, then comments, whose column depends on
//      the others), consecutive lines of one group form a run, closed by gofmt's size rule and
//      by the line length, and the rules of a run (form_runs, pairs_up);
//   4. each run's gaps are set to their minimal width plus what lines the anchors up, unless
//      they line up already (columns.cc).
//
// Widths are display columns. Only gaps change: every other byte of a line stays as written.

#include "anchors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A run of two lines is left when one of its gaps would be this wide (one long name beside a
// short one), or, when it needs protection, when it gains this many columns or fewer: two
// fence lines cost more than such an alignment gives.
constexpr std::uint32_t kWidePair = 16;
constexpr std::uint32_t kSmallGain = 2;

// Sweeps over one kind's lines before its runs count as settled (two nearly always do).
constexpr int kMaxSweeps = 8;

class Aligner {
 public:
  Aligner(std::vector<std::string_view> lines, const std::vector<std::uint8_t>& frozen,
          const AnchorOptions& options, AnchorLayout& out, const LineScan* scanned)
      : scan_(out.lines, out.facts),
        scanned_(scanned),
        frozen_(frozen),
        options_(options),
        out_(out) {
    out_.lines = std::move(lines);
    const std::size_t n = out_.lines.size();
    fresh_ = options_.fresh;
    fresh_.resize(n, 0);
    left_ = options_.left;
    left_.resize(n, 0);
    out_.rewritten.assign(n, -1);
    out_.header_of.assign(n, kNone);
  }

  void run() {
    if (scanned_ != nullptr) {
      copy_scan(*scanned_, scan_);
    } else {
      scan_lines(scan_);
    }
    if (scan_.any_directive) exclude_user_regions(scan_, options_.protect);
    // How the lines form statements matters only to directives and to protection.
    if (scan_.any_directive || options_.protect) {
      // Taking marlet's own skips away changes neither where statements start and end nor
      // their indents: the same value serves protection after the layout.
      out_.statements = std::make_unique<Statements>(out_.facts, out_.lines);
      const Statements& statements = *out_.statements;
      if (options_.protect) {
        const std::vector<std::uint8_t> none;
        drop_own_skips(scan_, statements, options_.frozen_keeps_skips ? frozen_ : none,
                       out_.dropped_skips);
        for (const std::uint32_t last : out_.dropped_skips) {
          for (std::uint32_t i = statements.start(last); i <= last; ++i) fresh_[i] = 1;
        }
      }
      exclude_directives(scan_, statements);
      if (options_.protect) {
        std::vector<std::uint8_t> held(out_.lines.size());
        for (std::size_t i = 0; i < held.size(); ++i) held[i] = scan_.info[i].excluded;
        exclude_unprotected(scan_, statements, options_.line_length, out_.header_of);
        // A fresh line that no protection can keep now joins no run, but still gets its
        // minimal gaps back: it is written as the code from scratch would be.
        for (std::size_t i = 0; i < held.size(); ++i) {
          if (fresh_[i] && !held[i] && scan_.info[i].excluded) {
            scan_.info[i].excluded = false;
            left_[i] = 1;
          }
        }
      }
    }
    find_anchors(scan_, options_.kinds, options_.protect, anchors_);
    start_fresh();
    for (const KindRule& rule : kKinds) form_runs(rule);
    std::sort(out_.runs.begin(), out_.runs.end(),
              [](const AnchorRun& a, const AnchorRun& b) { return a.first < b.first; });
    write_lines();
  }

 private:
  bool same_group(std::uint32_t a, std::uint32_t b) const;
  bool same_comment_group(std::uint32_t a, std::uint32_t b) const;
  std::pair<std::uint32_t, std::uint32_t> gaps_of(Kind kind, std::uint32_t i) const;
  bool joins(const KindRule& rule, std::uint32_t a, std::uint32_t b) const;
  std::int64_t lead_now(std::uint32_t i, std::uint32_t gap) const;
  std::int64_t width_now(std::uint32_t i) const;
  void cells_of(std::uint32_t i, std::uint32_t first, std::uint32_t count);
  void form_runs(const KindRule& rule);
  bool sweep_runs(const KindRule& rule);
  bool reads_target(std::uint32_t a, std::uint32_t b) const;
  bool pairs_up(const KindRule& rule, const std::vector<std::uint32_t>& run,
                const ColumnSetter& setter) const;
  void apply(const KindRule& rule, const std::vector<std::uint32_t>& run,
             const ColumnSetter& setter);
  void note_run(std::uint32_t first, std::uint32_t last, bool widened);
  void start_fresh();
  void write_lines();

  LineScan scan_;
  const LineScan* const scanned_;    // the scan of the lines, when the caller has one
  std::vector<std::uint8_t> fresh_;  // per line: laid out from its minimal gaps
  std::vector<std::uint8_t> left_;   // per line: joins no run
  Anchors anchors_;
  const std::vector<std::uint8_t>& frozen_;
  const AnchorOptions options_;
  AnchorLayout& out_;
  std::vector<Cell> cells_;  // the cells of the line being added to a run
  std::vector<AnchorRun> runs_before_;  // a kind's runs as the sweep before formed them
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

// The gaps of `kind` on line i: the first and their number (0 when it has none).
std::pair<std::uint32_t, std::uint32_t> Aligner::gaps_of(Kind kind, std::uint32_t i) const {
  const LineAnchors& L = anchors_.lines[i];
  switch (kind) {
    case Kind::Comment:
      return {L.comment_gap, L.comment_gap == kNoGap ? 0 : 1};
    case Kind::Table:
      return {L.table_gap, L.table_key < 0 ? 0 : L.cells - 1};
    case Kind::Default:
      return {L.default_gap, L.default_gap == kNoGap ? 0 : 1};
    default:
      return {L.main_gap, L.kind == kind ? 1 : 0};
  }
}

// True when line b may join a run of `rule` whose last line is a.
bool Aligner::joins(const KindRule& rule, std::uint32_t a, std::uint32_t b) const {
  switch (rule.grouping) {
    case Grouping::Bracket: {
      if (!same_group(a, b)) return false;
      const LineAnchors& A = anchors_.lines[a];
      const LineAnchors& B = anchors_.lines[b];
      if (A.target_key != B.target_key) return false;  // targets of one shape
      if (rule.kind != Kind::Assignment) return true;
      // Operators of one family: `=` with `=`, augmented with augmented.
      return (anchors_.gaps[A.main_gap].cell == 1) == (anchors_.gaps[B.main_gap].cell == 1);
    }
    case Grouping::Statement:
      return same_comment_group(a, b);
    case Grouping::TableOpener: {
      const LineAnchors& A = anchors_.lines[a];
      const LineAnchors& B = anchors_.lines[b];
      return same_group(a, b) && A.table_key == B.table_key && A.in_value == B.in_value;
    }
  }
  return false;
}

// The display column where gap `gap` of line i starts, with the gaps in front of it as set.
std::int64_t Aligner::lead_now(std::uint32_t i, std::uint32_t gap) const {
  std::int64_t lead = anchors_.gaps[gap].lead;
  for (std::uint32_t g = anchors_.lines[i].gap_begin; g < gap; ++g) {
    const Gap& before = anchors_.gaps[g];
    lead += static_cast<std::int64_t>(before.width) - (before.end - before.begin);
  }
  return lead;
}

// The display width of line i with its gaps as set.
std::int64_t Aligner::width_now(std::uint32_t i) const {
  const LineAnchors& L = anchors_.lines[i];
  std::int64_t width = scan_.info[i].width;
  for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
    width += static_cast<std::int64_t>(anchors_.gaps[g].width) -
             (anchors_.gaps[g].end - anchors_.gaps[g].begin);
  }
  return width;
}

// The cells of gaps first..first+count-1 of line i, as they stand now.
void Aligner::cells_of(std::uint32_t i, std::uint32_t first, std::uint32_t count) {
  cells_.resize(count);
  for (std::uint32_t c = 0; c < count; ++c) {
    const Gap& gap = anchors_.gaps[first + c];
    Cell& cell = cells_[c];
    if (c == 0) {
      cell.before = lead_now(i, first);
    } else {
      const Gap& previous = anchors_.gaps[first + c - 1];
      cell.before =
          static_cast<std::int64_t>(gap.lead) - previous.lead - (previous.end - previous.begin);
    }
    cell.gap = gap.width;
    cell.width = gap.cell;
    cell.number = gap.number;
  }
}

void Aligner::note_run(std::uint32_t first, std::uint32_t last, bool widened) {
  AnchorRun run;
  run.first = first;
  run.last = last;
  run.widened = widened;
  run.header = out_.header_of[first] != kNone;
  out_.runs.push_back(run);
}

// The runs of one kind. A block is the consecutive lines with its gaps in one group; its
// lines are taken in order while the run still fits the line length and, for kinds with
// gofmt's size rule, while each lead (for tables, each cell) is not too far from the run's.
// A line that cannot join for either reason leaves its whole block as written: no stair
// steps, no middle aligned alone. Each line costs time in proportion to its gaps, whatever
// the length of the run.
//
// Blocks do not depend on the gaps, and a block is set whole or left whole, so a sweep over
// the lines as they then stand forms the same runs. When the line length left a block, the
// lines are swept again all the same, until a sweep forms the runs the last one formed: the
// layout of its own output is that output.
void Aligner::form_runs(const KindRule& rule) {
  const std::size_t first_run = out_.runs.size();
  bool cut = sweep_runs(rule);
  for (int sweep = 1; cut && sweep < kMaxSweeps; ++sweep) {
    runs_before_.assign(out_.runs.begin() + static_cast<std::ptrdiff_t>(first_run),
                        out_.runs.end());
    out_.runs.resize(first_run);
    cut = sweep_runs(rule);
    const bool same = std::equal(
        runs_before_.begin(), runs_before_.end(),
        out_.runs.begin() + static_cast<std::ptrdiff_t>(first_run), out_.runs.end(),
        [](const AnchorRun& a, const AnchorRun& b) {
          return a.first == b.first && a.last == b.last && a.widened == b.widened;
        });
    if (same) break;
  }
}

// One sweep of form_runs over the lines as they stand; true when the line length left a
// block.
bool Aligner::sweep_runs(const KindRule& rule) {
  const auto limit = static_cast<std::int64_t>(options_.line_length);
  const ColumnRule column_rule{rule.minimal, rule.justify, false};
  ColumnSetter setter(column_rule, 1);
  std::vector<std::uint32_t> run;
  bool cut = false;
  // Per column, the sum of the logarithms of the sizes and the size on the line before.
  std::vector<double> log_sums;
  std::vector<std::int64_t> previous_sizes;
  std::vector<std::int64_t> sizes;
  std::uint32_t last = UINT32_MAX;
  bool left = false;  // the block is left as written
  const auto close = [&] {
    if (run.size() >= 2 && !left && pairs_up(rule, run, setter)) {
      apply(rule, run, setter);
    }
    run.clear();
  };
  const auto leave = [&] {
    left = true;
    run.clear();
  };
  for (const std::uint32_t i : anchors_.with_gap[static_cast<std::size_t>(rule.kind)]) {
    const bool same_block = last != UINT32_MAX && i == last + 1 && joins(rule, last, i);
    last = i;
    if (!same_block) {
      close();
      left = false;
    }
    if (left) continue;
    // A line the caller leaves ends the run and starts none, as an excluded line does: it
    // sets no column for the lines around it.
    if (left_[i]) {
      close();
      continue;
    }
    const std::int64_t written = width_now(i);
    if (written > limit) {  // already too long: it sets no column, and it leaves its block
      leave();
      continue;
    }
    // The line's width, with the `# fmt: skip` that a header's last line takes.
    const std::int64_t skip = out_.header_of[i] == i ? static_cast<std::int64_t>(kSkipWidth) : 0;
    const std::int64_t width = written + skip;
    const auto [first, count] = gaps_of(rule.kind, i);
    cells_of(i, first, count);
    // Sizes: the lead of the first gap from the indentation; for a table, each cell too.
    const std::uint32_t measured = rule.kind == Kind::Table ? count : 1;
    sizes.resize(measured);
    for (std::uint32_t c = 0; c < measured; ++c) {
      const std::int64_t before = cells_[c].before - (c == 0 ? scan_.info[i].indent : 0);
      sizes[c] = std::max<std::int64_t>(1, before);
    }
    if (!run.empty()) {
      bool breaks = false;
      // gofmt's rule: two sizes of at most 40 columns always line up.
      for (std::uint32_t c = 0; rule.size_rule && !breaks && c < measured; ++c) {
        if (sizes[c] <= kSmallLead && previous_sizes[c] <= kSmallLead) continue;
        const double mean = std::exp(log_sums[c] / static_cast<double>(run.size()));
        const double ratio = static_cast<double>(sizes[c]) / mean;
        breaks = ratio >= kLeadRatio || ratio * kLeadRatio <= 1;
      }
      if (!breaks && !setter.add(cells_.data(), width, limit)) breaks = cut = true;
      if (breaks) {
        leave();
        continue;
      }
    } else {
      setter.reset(count);
      setter.add(cells_.data(), width, limit);  // a first row is always taken
      log_sums.assign(measured, 0);
      previous_sizes.assign(measured, 0);
    }
    run.push_back(i);
    for (std::uint32_t c = 0; c < measured; ++c) {
      log_sums[c] += std::log(static_cast<double>(sizes[c]));
      previous_sizes[c] = sizes[c];
    }
  }
  close();
  return cut;
}

// True when line b's value reads what line a assigns to: a's target (for a tuple, any of
// its names), as tokens of b after its operator.
bool Aligner::reads_target(std::uint32_t a, std::uint32_t b) const {
  const LineAnchors& A = anchors_.lines[a];
  const LineAnchors& B = anchors_.lines[b];
  if (A.target_end == 0 || B.target_end == 0) return false;
  const Tok* ta = scan_.tokens(a);
  const Tok* tb = scan_.tokens(b);
  const std::uint32_t nb = scan_.info[b].tok_count;
  const auto text_a = [&](std::uint32_t k) { return scan_.text(ta[k], a); };
  const auto text_b = [&](std::uint32_t k) { return scan_.text(tb[k], b); };
  // Whether tokens from..to-1 of a stand in b's value, not as an attribute of something else.
  const auto found = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t k = B.value_from; k + (to - from) <= nb; ++k) {
      if (k > 0 && text_b(k - 1) == ".") continue;
      std::uint32_t m = 0;
      while (m < to - from && text_b(k + m) == text_a(from + m)) ++m;
      if (m == to - from) return true;
    }
    return false;
  };
  bool tuple = false;
  for (std::uint32_t k = 0; k < A.target_end; ++k) {
    tuple = tuple || (ta[k].depth == 0 && text_a(k) == ",");
  }
  const std::string_view first = text_a(0);
  if (tuple || first == "(" || first == "[" || first == "*") {
    for (std::uint32_t k = 0; k < A.target_end; ++k) {
      if (is_name(text_a(k)) && (k == 0 || text_a(k - 1) != ".") && found(k, k + 1)) return true;
    }
    return false;
  }
  return found(0, A.target_end);
}

// The rules for a run that has two lines only, or whose rows carry trailing comments; true
// when the run lines up. A pair lines up when it is no pair of dependent steps (the second
// line's value reads the first's target), when no gap reaches kWidePair columns (comments
// line up whatever the code's width, as they do in runs of any length) and, when it
// needs protection, when it gains more than kSmallGain columns. A person's own alignment is
// kept whatever it is. A table whose rows carry trailing comments lines up only when the
// comments can follow it within the line length.
bool Aligner::pairs_up(const KindRule& rule, const std::vector<std::uint32_t>& run,
                       const ColumnSetter& setter) const {
  if (setter.lined_up()) return true;
  const std::vector<std::uint32_t> widths = setter.widths();
  const std::size_t columns = widths.size() / run.size();
  if (run.size() == 2) {
    if ((rule.kind == Kind::Assignment || rule.kind == Kind::Annotation) &&
        scan_.info[run[0]].statement && reads_target(run[0], run[1])) {
      return false;
    }
    std::uint32_t widest = 0;
    std::uint32_t gain = 0;
    for (std::uint32_t w : widths) {
      widest = std::max(widest, w);
      gain = std::max(gain, w - std::min(w, rule.minimal));
    }
    if (widest >= kWidePair && rule.kind != Kind::Comment) return false;
    // A definition's header takes a `# fmt: skip` and no line: only fences cost lines.
    const bool fenced = out_.header_of[run[0]] == kNone;
    if (options_.protect && fenced && gain <= kSmallGain) return false;
  }
  if (rule.kind != Kind::Table) return true;
  const auto limit = static_cast<std::int64_t>(options_.line_length);
  std::int64_t column = 0;  // where the comments would start
  std::int64_t widest_comment = 0;
  bool comments = false;
  for (std::size_t r = 0; r < run.size(); ++r) {
    const LineAnchors& L = anchors_.lines[run[r]];
    if (L.comment_gap == kNoGap) continue;
    comments = true;
    std::int64_t delta = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      delta += static_cast<std::int64_t>(widths[r * columns + c]) -
               anchors_.gaps[L.table_gap + c].width;
    }
    const std::int64_t code_end = lead_now(run[r], L.comment_gap);
    const std::int64_t comment =
        width_now(run[r]) - code_end - anchors_.gaps[L.comment_gap].width;
    column = std::max(column, code_end + delta);
    widest_comment = std::max(widest_comment, comment);
  }
  const std::uint32_t comment_gap = kKinds[static_cast<std::size_t>(Kind::Comment)].minimal;
  return !comments || column + comment_gap + widest_comment <= limit;
}

// Sets the gaps of a run as the column setter lines them up, unless every line is frozen. A run
// needs protection when a gap is wider than minimal, or when a colon has white space in front
// of it (colons lined up by hand: Black would close that space and undo the alignment).
void Aligner::apply(const KindRule& rule, const std::vector<std::uint32_t>& run,
                    const ColumnSetter& setter) {
  bool frozen = true;
  for (std::uint32_t i : run) frozen = frozen && frozen_[i] != 0;
  if (frozen) return;
  const std::vector<std::uint32_t> widths = setter.widths();
  const std::size_t columns = widths.size() / run.size();
  bool widened = false;
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::uint32_t first = gaps_of(rule.kind, run[r]).first;
    for (std::size_t c = 0; c < columns; ++c) {
      Gap& gap = anchors_.gaps[first + c];
      gap.width = widths[r * columns + c];
      widened = widened || gap.width > rule.minimal || gap.spaced;
    }
  }
  note_run(run.front(), run.back(), widened);
}

// The gaps of each fresh line that may change go back to their kind's minimal width, as in
// the code before marlet aligned it: what lined up the line before is laid out anew, and a
// line that joins no run any more is written with its minimal gaps.
void Aligner::start_fresh() {
  const auto minimal = [](Kind kind) {
    for (const KindRule& rule : kKinds) {
      if (rule.kind == kind) return rule.minimal;
    }
    return 1u;
  };
  for (std::uint32_t i = 0; i < scan_.info.size(); ++i) {
    if (!fresh_[i] || frozen_[i]) continue;
    const LineAnchors& L = anchors_.lines[i];
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      const Kind kind = g == L.main_gap      ? L.kind
                        : g == L.comment_gap ? Kind::Comment
                                             : Kind::Table;
      Gap& gap = anchors_.gaps[g];
      gap.width = std::min(gap.width, minimal(kind));
    }
  }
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

void layout_anchors(std::vector<std::string_view> lines, const std::vector<std::uint8_t>& frozen,
                    const AnchorOptions& options, AnchorLayout& out, const LineScan* scanned) {
  Aligner(std::move(lines), frozen, options, out, scanned).run();
}

}  // namespace marlet
