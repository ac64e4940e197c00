// The anchors layout, in four steps over the lines of a text:
//
//   1. scan (line_scan.cc): every line is cut into tokens, with the facts that runs and fence
//      placement need; protection then excludes the lines it cannot keep (protect.cc);
//   2. anchors (anchor_finders.cc): each line that may line up gets the gaps where it may;
//   3. runs: per kind that the options turn on (anchor_kinds.h, in its run order: assignments,
//      annotations, defaults, dict entries, table cells, then comments, whose column depends on
//      the others), consecutive lines of one group form a run, closed by gofmt's size rule and
//      by the line length, and the rules of a run (form_runs, pairs_up). Dict entries, table
//      rows and trailing comments line up over a whole display section (find_sections), and
//      comments whose texts a person lined up stay where they are (pin_comments);
//   4. each run's gaps are set to their minimal width plus what lines the anchors up, unless
//      they line up already (columns.cc); with protection, a run takes in the attribute
//      docstring below its last statement (take_in_docstrings).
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "anchor_finders.h"
#include "anchor_kinds.h"
#include "byte_classes.h"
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

// One cell does not set a column far out: a run is left when, in one of its columns, the
// widest cell stands this many columns or more beyond every other cell (so every other line
// would be padded that far). People who line up by hand never leave one cell out that far (the
// standard library's hand alignment: 6 columns at most).
constexpr std::int64_t kLoneCell = 12;
// Nor, in a run of three lines or more, does a cell that is this many times as wide as every
// other and kLoneBeyond columns beyond them (`_AnyCallable` over `R`, `T` and `FC`): the
// hand-aligned runs of the standard library, pip's vendored libraries and docutils have none.
constexpr std::int64_t kLoneRatio = 3;
constexpr std::int64_t kLoneBeyond = 8;

// A run that needs fence lines has more than kPaidLines lines and pads kPaidLines of them at
// least, one that a header's `# fmt: skip` protects (one comment, no line) kHeaderPaidLines,
// and some line of either moves by more than kSmallGain columns: else the protection costs
// more than the alignment gives (two fence lines around three short lines are noise, however
// many of the three a table's columns pad).
constexpr std::size_t kPaidLines = 3;
constexpr std::size_t kHeaderPaidLines = 2;
constexpr std::uint32_t kSmallGain = 2;

// Sweeps over one kind's lines before its runs count as settled (two nearly always do).
constexpr int kMaxSweeps = 8;

// Per line, 1 when the statement that holds it stands in the body of a function (the nearest
// definition around it is a `def`, not a `class`), by the indentation of the statements.
std::vector<std::uint8_t> function_bodies(const LineScan& scan) {
  struct Scope {
    std::uint32_t indent;
    bool function;
  };
  std::vector<Scope> scopes;
  std::vector<std::uint8_t> in_function(scan.info.size(), 0);
  for (std::uint32_t i = 0; i < scan.info.size(); ++i) {
    const ScannedLine& L = scan.info[i];
    const LineFacts& f = scan.facts[i];
    if (L.statement_line != i || L.tok_count == 0 || f.continued || f.depth_before != 0) {
      in_function[i] = in_function[L.statement_line];
      continue;
    }
    while (!scopes.empty() && scopes.back().indent >= L.indent) scopes.pop_back();
    in_function[i] = !scopes.empty() && scopes.back().function;
    const Tok* t = scan.tokens(i);
    const std::string_view first = scan.text(t[0], i);
    const bool def =
        first == "def" || (first == "async" && L.tok_count > 1 && scan.text(t[1], i) == "def");
    if (def || first == "class") scopes.push_back({L.indent, def});
  }
  return in_function;
}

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
      copy_scan(*scanned_, scan_);  // the next pass scans afresh: nothing is kept for it
    } else {
      scan_lines(scan_, options_.scanned, options_.keep_scan);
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
    if (options_.protect) in_function_ = function_bodies(scan_);
    find_sections();
    find_wrapped_series();
    pin_comments();
    start_fresh();
    for (const KindRule& rule : kKinds) form_runs(rule);
    std::sort(out_.runs.begin(), out_.runs.end(),
              [](const AnchorRun& a, const AnchorRun& b) { return a.first < b.first; });
    if (options_.protect) take_in_docstrings();
    write_lines();
  }

 private:
  bool same_group(std::uint32_t a, std::uint32_t b) const;
  bool same_comment_group(std::uint32_t a, std::uint32_t b) const;
  std::pair<std::uint32_t, std::uint32_t> gaps_of(Kind kind, std::uint32_t i) const;
  bool joins(const KindRule& rule, std::uint32_t a, std::uint32_t b) const;
  bool same_block(const KindRule& rule, std::uint32_t last, std::uint32_t i) const;
  bool whole_display(Kind kind, std::uint32_t i) const;
  void find_sections();
  void find_wrapped_series();
  bool in_wrapped_series(const KindRule& rule, const std::vector<std::uint32_t>& run) const;
  bool echoes_keys(const KindRule& rule, const std::vector<std::uint32_t>& run) const;
  void pin_comments();
  bool moves_pinned(const KindRule& rule, const std::vector<std::uint32_t>& run,
                    const ColumnSetter& setter) const;
  void take_in_docstrings();
  std::int64_t lead_now(std::uint32_t i, std::uint32_t gap) const;
  std::int64_t width_now(std::uint32_t i) const;
  void cells_of(std::uint32_t i, std::uint32_t first, std::uint32_t count);
  void form_runs(const KindRule& rule);
  bool sweep_runs(const KindRule& rule);
  bool reads_target(std::uint32_t a, std::uint32_t b) const;
  bool one_cell_sets_column(const KindRule& rule, const std::vector<std::uint32_t>& run) const;
  bool same_values(const KindRule& rule, const std::vector<std::uint32_t>& run) const;
  bool pairs_up(const KindRule& rule, const std::vector<std::uint32_t>& run,
                const ColumnSetter& setter) const;
  bool pays_for_protection(const KindRule& rule, const std::vector<std::uint32_t>& run,
                           const std::vector<std::uint32_t>& widths) const;
  bool lined_up_as_written(const KindRule& rule, const std::uint32_t* rows,
                           std::size_t count) const;
  bool blocks_lined_up_by_hand(const KindRule& rule, const std::vector<std::uint32_t>& run) const;
  // True when comment line `j` is a doc comment (`#:`) of the statement below it, which
  // stands apart from its neighbours as one documented item.
  bool documents_next(std::uint32_t j) const;
  void keep_as_written(const KindRule& rule, const std::vector<std::uint32_t>& run);
  void apply(const KindRule& rule, const std::vector<std::uint32_t>& run,
             const ColumnSetter& setter);
  void note_run(std::uint32_t first, std::uint32_t last, bool widened, std::uint32_t padded);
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
  std::vector<Cell> cells_;                // the cells of the line being added to a run
  std::vector<AnchorRun> runs_before_;     // a kind's runs as the sweep before formed them
  std::vector<std::uint8_t> in_function_;  // per line, with protection: in a function's body
  // Per line, the display section it is a line of (kNone: none). A section is the lines of
  // one bracket between blank lines; for each, whether every element of it is a dict entry,
  // and whether every element is a table row of one shape.
  struct Section {
    std::uint32_t epoch = 0;  // blank lines before its first line
    std::int32_t table_key = -1;
    bool in_value = false;
    bool entries = true;
    bool rows = true;
    bool over_lines = false;  // some element of it goes on over lines
    bool held = false;        // a user's directive holds a line of it, or no fence could
  };
  std::vector<std::uint32_t> section_;
  std::vector<Section> sections_;
  std::vector<std::uint32_t> held_before_;  // per line, the excluded lines in front of it
  std::vector<std::uint8_t> pinned_;        // per line: its comment's text lines up by hand
  // Per line, bit 1 << kind when the line's statement stands in a series of statements of
  // that kind (assignments, annotations) of which one goes on over lines.
  std::vector<std::uint8_t> wrapped_series_;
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

// True when line i, the next line after `last` with a gap of `rule`, is in the same block:
// the next line and joining, or, for the kinds that line up over a display (dict entries,
// table rows, comments, and a definition's parameters), a line of the same display section
// with only lines of that display between them (comment lines, parameters without an
// annotation such as `*,` or `self,`, for comments lines without one), none excluded.
bool Aligner::same_block(const KindRule& rule, std::uint32_t last, std::uint32_t i) const {
  if (last == UINT32_MAX) return false;
  if (i == last + 1) return joins(rule, last, i);
  const bool params = (rule.kind == Kind::Annotation || rule.kind == Kind::Default) &&
                      scan_.info[i].def_params && scan_.info[last].def_params;
  // Statements of one block that only comment lines part (the members of an enum under a
  // note on a few of them) are one block.
  const bool statements = (rule.kind == Kind::Assignment || rule.kind == Kind::Annotation ||
                           rule.kind == Kind::Default) &&
                          scan_.info[i].statement && scan_.info[last].statement;
  if (statements) {
    for (std::uint32_t j = last + 1; j < i; ++j) {
      const ScannedLine& S = scan_.info[j];
      if (S.tok_count != 0 || S.comment < 0 || S.excluded || scan_.facts[j].continued ||
          documents_next(j)) {
        return false;
      }
    }
    return joins(rule, last, i);
  }
  if (rule.kind != Kind::DictEntry && rule.kind != Kind::Table && rule.kind != Kind::Comment &&
      !params) {
    return false;
  }
  return section_[i] != kNone && section_[i] == section_[last] &&
         held_before_[i] == held_before_[last + 1] && joins(rule, last, i);
}

// For dict entries and table rows: true when line i lies in a display section whose every
// element is one of the kind (for rows, of one shape), so that the section may line up whole,
// and for dict entries none goes on over lines; for a definition's parameters, when none of
// them goes on over lines.
bool Aligner::whole_display(Kind kind, std::uint32_t i) const {
  // A definition's parameters line up all or none: one of them over lines (Black's exploded
  // form of a long annotation or default), or one that a directive holds, leaves the others as
  // they are.
  if ((kind == Kind::Annotation || kind == Kind::Default) && scan_.info[i].def_params) {
    return section_[i] == kNone ||
           (!sections_[section_[i]].over_lines && !sections_[section_[i]].held);
  }
  if (kind != Kind::DictEntry && kind != Kind::Table) return true;
  if (section_[i] == kNone) return false;
  const Section& section = sections_[section_[i]];
  // A dict's entries line up all or none: one entry over lines leaves the others as written,
  // rather than a column that its continuation lines do not follow.
  return kind == Kind::DictEntry ? section.entries && !section.over_lines : section.rows;
}

// The display sections: the lines of each bracket, cut at blank lines. Each one-line element
// of a section decides whether the section holds dict entries only and table rows of one
// shape only, and an excluded line holds neither; comment lines, the closing line and the
// first line of an element over lines do not count (people line up the rows around such an
// element as one table).
void Aligner::find_sections() {
  const auto n = static_cast<std::uint32_t>(scan_.info.size());
  section_.assign(n, kNone);
  held_before_.assign(n + 1, 0);
  std::unordered_map<std::uint32_t, std::uint32_t> open;  // bracket id: its current section
  std::uint32_t epoch = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ScannedLine& S = scan_.info[i];
    const LineFacts& f = scan_.facts[i];
    // A line that starts inside a string (or after a backslash) goes on with an element over
    // lines; any other excluded line is a user's directive or a line no fence protects.
    const bool held = S.excluded && !f.continued;
    held_before_[i + 1] = held_before_[i] + (held ? 1 : 0);
    if (S.tok_count == 0 && S.comment < 0 && !f.continued) {
      ++epoch;  // a blank line
      continue;
    }
    if (S.bracket == 0) continue;
    const auto found = open.try_emplace(S.bracket, static_cast<std::uint32_t>(sections_.size()));
    if (found.second || sections_[found.first->second].epoch != epoch) {
      found.first->second = static_cast<std::uint32_t>(sections_.size());
      sections_.push_back(Section{});
      sections_.back().epoch = epoch;
    }
    section_[i] = found.first->second;
    Section& section = sections_[found.first->second];
    if (held) {
      section.entries = section.rows = false;
      section.held = true;
      continue;
    }
    if (f.continued || S.tok_count == 0) continue;  // a string's last line, a comment line
    const Tok& first = scan_.tokens(i)[0];
    if (is_closer(scan_.text(first, i)) && first.depth == f.depth_before) continue;
    const LineAnchors& A = anchors_.lines[i];
    if (!S.element) {  // an element over lines: left as it is, it ends no table
      section.over_lines = true;
      continue;
    }
    if (A.kind != Kind::DictEntry) section.entries = false;
    if (A.table_key < 0) {
      section.rows = false;
    } else if (section.table_key < 0) {
      section.table_key = A.table_key;
      section.in_value = A.in_value;
    } else if (A.table_key != section.table_key || A.in_value != section.in_value) {
      section.rows = false;
    }
  }
}

// The series of statements of one kind: consecutive statements at one indentation, no blank
// line between them (comment lines may stand there), each an assignment (or each an annotated
// name), on one line or wrapped over lines in its brackets (a string over lines does not count: it
// ends a run, and the layout goes on after it). When one of a series is wrapped it joins no run
// (its lines would not follow the column), and the series' one-line statements are marked to stay
// as written too, rather than a column with one statement of the series outside it.
void Aligner::find_wrapped_series() {
  const auto n = static_cast<std::uint32_t>(scan_.info.size());
  wrapped_series_.assign(n, 0);
  for (const Kind kind : {Kind::Assignment, Kind::Annotation}) {
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    std::vector<std::uint32_t> members;  // the series' one-line statements
    bool wrapped = false;
    std::string_view indent;
    const auto settle = [&] {
      if (wrapped) {
        for (const std::uint32_t i : members) wrapped_series_[i] |= bit;
      }
      members.clear();
      wrapped = false;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
      const ScannedLine& S = scan_.info[i];
      if (S.bracket != 0 || scan_.facts[i].continued) continue;  // goes on with a statement
      if (S.tok_count == 0) {  // a blank line ends the series, a comment line does not
        if (S.comment < 0 || S.excluded || documents_next(i)) settle();
        continue;
      }
      const std::string_view at = scan_.lines[i].substr(0, S.indent);
      if (at != indent) settle();
      indent = at;
      if (S.statement && anchors_.lines[i].kind == kind) {
        members.push_back(i);
      } else if (i + 1 < n && scan_.facts[i + 1].depth_before > 0 &&
                 !scan_.facts[i + 1].continued &&
                 wrapped_statement_kind(scan_, i) == kind) {  // wrapped in its brackets
        wrapped = true;
      } else {
        settle();
      }
    }
    settle();
  }
}

// True when a run of statements (assignments, annotations, their defaults) stands in a series
// with a statement over lines.
bool Aligner::in_wrapped_series(const KindRule& rule, const std::vector<std::uint32_t>& run) const {
  Kind kind = rule.kind;
  if (kind == Kind::Default) kind = Kind::Annotation;
  if (kind != Kind::Assignment && kind != Kind::Annotation) return false;
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
  for (const std::uint32_t i : run) {
    if (scan_.info[i].statement && (wrapped_series_[i] & bit) != 0) return true;
  }
  return false;
}

// True when every entry of a run of dict values is a string key over the name it spells
// (`"min_value": min_value,`): the values repeat the keys, and their column shows nothing.
bool Aligner::echoes_keys(const KindRule& rule, const std::vector<std::uint32_t>& run) const {
  if (rule.kind != Kind::DictEntry) return false;
  for (const std::uint32_t i : run) {
    const ScannedLine& S = scan_.info[i];
    const Tok* t = scan_.tokens(i);
    if (S.tok_count < 3 || S.elem_end != 3) return false;
    const std::string_view key = scan_.text(t[0], i);
    if (key.size() < 3 || (key[0] != '"' && key[0] != '\'') || key.back() != key[0]) {
      return false;
    }
    if (scan_.text(t[1], i) != ":") return false;
    const std::string_view value = scan_.text(t[2], i);
    if (!is_name(value) || key.substr(1, key.size() - 2) != value) return false;
  }
  return true;
}

// Comments whose texts a person lined up: a block of trailing comments (as the comment runs
// group them) whose texts start in one column while their `#`s do not (`"S",  #  Symbol` over
// `"Sm",  # Symbol, math`). Their lines are pinned: the layout leaves those comments where
// they are, and leaves any run that would move them.
void Aligner::pin_comments() {
  const auto n = static_cast<std::uint32_t>(scan_.info.size());
  pinned_.assign(n, 0);
  const KindRule& rule = kKinds[static_cast<std::size_t>(Kind::Comment)];
  std::vector<std::uint32_t> block;
  const auto settle = [&] {
    if (block.size() < 2) return;
    std::int64_t text_column = -1;
    bool hashes_differ = false;
    std::int64_t first_hash = -1;
    for (const std::uint32_t i : block) {
      const Gap& gap = anchors_.gaps[anchors_.lines[i].comment_gap];
      const std::string_view comment =
          scan_.lines[i].substr(static_cast<std::size_t>(scan_.info[i].comment));
      const std::size_t text = comment.find_first_not_of(' ', 1);
      if (text == std::string_view::npos || comment[text] == '\t') return;
      const std::int64_t hash = static_cast<std::int64_t>(gap.lead) + gap.width;
      const std::int64_t column = hash + static_cast<std::int64_t>(text);
      if (text_column < 0) {
        text_column = column;
        first_hash = hash;
      } else if (column != text_column) {
        return;
      }
      hashes_differ = hashes_differ || hash != first_hash;
    }
    if (!hashes_differ) return;
    for (const std::uint32_t i : block) pinned_[i] = 1;
  };
  std::uint32_t last = UINT32_MAX;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (anchors_.lines[i].comment_gap == kNoGap) continue;
    if (!same_block(rule, last, i)) {
      settle();
      block.clear();
    }
    block.push_back(i);
    last = i;
  }
  settle();
}

// True when the run would change a gap of a pinned line: the comment after it would move.
bool Aligner::moves_pinned(const KindRule& rule, const std::vector<std::uint32_t>& run,
                           const ColumnSetter& setter) const {
  bool any = false;
  for (const std::uint32_t i : run) any = any || pinned_[i] != 0;
  if (!any || setter.lined_up()) return false;
  const std::vector<std::uint32_t> widths = setter.widths();
  const std::size_t columns = widths.size() / run.size();
  for (std::size_t r = 0; r < run.size(); ++r) {
    if (!pinned_[run[r]]) continue;
    const std::uint32_t first = gaps_of(rule.kind, run[r]).first;
    for (std::size_t c = 0; c < columns; ++c) {
      if (widths[r * columns + c] != anchors_.gaps[first + c].width) return true;
    }
  }
  return false;
}

// A string statement right below a statement is its attribute docstring (attrs, Sphinx and
// pyright read it so): a run whose last statement has one takes it in, so that its closing
// fence stands below the docstring, not between the two.
void Aligner::take_in_docstrings() {
  const Statements& statements = *out_.statements;
  const auto n = static_cast<std::uint32_t>(scan_.info.size());
  const auto is_string = [](std::string_view t) {
    std::size_t k = 0;
    while (k < t.size() && k < 2 && !is_quote(static_cast<unsigned char>(t[k]))) ++k;
    return k < t.size() && is_quote(static_cast<unsigned char>(t[k])) &&
           (k == 0 || is_string_prefix(t.substr(0, k)));
  };
  for (AnchorRun& run : out_.runs) {
    if (run.header) continue;
    const std::uint32_t below = statements.end(run.last) + 1;
    if (below >= n || statements.standalone(below) || statements.start(below) != below) continue;
    const std::uint32_t start = statements.start(run.last);
    if (scan_.info[below].indent != scan_.info[start].indent ||
        indent_of(scan_.lines[below]) != indent_of(scan_.lines[start])) {
      continue;
    }
    const std::uint32_t end = statements.end(below);
    bool docstring = scan_.info[below].tok_count > 0;
    for (std::uint32_t j = below; docstring && j <= end; ++j) {
      const Tok* t = scan_.tokens(j);
      for (std::uint32_t k = 0; docstring && k < scan_.info[j].tok_count; ++k) {
        docstring = is_string(scan_.text(t[k], j));
      }
    }
    Region region{};
    if (docstring && statements.region_for(run.first, end, region)) run.last = end;
  }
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
    cell.fraction = gap.fraction;
  }
}

void Aligner::note_run(std::uint32_t first, std::uint32_t last, bool widened,
                       std::uint32_t padded) {
  AnchorRun run;
  run.first = first;
  run.last = last;
  run.widened = widened;
  run.padded = padded;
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
    const bool same =
        std::equal(runs_before_.begin(), runs_before_.end(),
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
  const ColumnRule column_rule{rule.minimal, rule.justify};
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
    if (run.size() >= 2 && !left && !setter.lined_up() && blocks_lined_up_by_hand(rule, run)) {
      keep_as_written(rule, run);
    } else if (run.size() >= 2 && !left && pairs_up(rule, run, setter) &&
               !moves_pinned(rule, run, setter)) {
      apply(rule, run, setter);
    }
    run.clear();
  };
  const auto leave = [&] {
    left = true;
    run.clear();
  };
  for (const std::uint32_t i : anchors_.with_gap[static_cast<std::size_t>(rule.kind)]) {
    // A display whose elements are not all of the kind (of one shape) lines up none of them.
    if (!whole_display(rule.kind, i)) {
      close();
      left = false;
      last = UINT32_MAX;
      continue;
    }
    const bool same = same_block(rule, last, i);
    last = i;
    if (!same) {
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

// True when, in some column of the run, the widest cell (for the first column, the lead from
// the indentation; for an operator, up to its end) stands kLoneCell columns or more beyond
// every other: that one cell would pad every other line far out. Trailing comments line up
// whatever the code's width, as gofmt's do.
bool Aligner::one_cell_sets_column(const KindRule& rule,
                                   const std::vector<std::uint32_t>& run) const {
  if (!rule.size_rule) return false;
  const std::uint32_t count = gaps_of(rule.kind, run[0]).second;
  for (std::uint32_t c = 0; c < count; ++c) {
    std::int64_t widest = INT64_MIN;
    std::int64_t second = INT64_MIN;
    for (const std::uint32_t i : run) {
      const std::uint32_t first = gaps_of(rule.kind, i).first;
      const Gap& gap = anchors_.gaps[first + c];
      std::int64_t size;
      if (c == 0) {
        size = lead_now(i, first) - scan_.info[i].indent;
        if (rule.kind == Kind::Assignment) size += gap.cell;  // up to the operator's end
      } else {
        const Gap& previous = anchors_.gaps[first + c - 1];
        size =
            static_cast<std::int64_t>(gap.lead) - previous.lead - (previous.end - previous.begin);
      }
      if (size > widest) {
        second = widest;
        widest = size;
      } else {
        second = std::max(second, size);
      }
    }
    if (widest - second >= kLoneCell) return true;
    if (run.size() > 2 && widest >= kLoneRatio * second && widest - second >= kLoneBeyond) {
      return true;
    }
  }
  return false;
}

// True when every line of the run holds the same text after its anchor (`= auto()` on every
// line, or `token)` at the end of every row): a column of one value says nothing. Trailing
// comments are not values, and a dict's keys over one value are a table people line up (the
// standard library's encoding aliases).
bool Aligner::same_values(const KindRule& rule, const std::vector<std::uint32_t>& run) const {
  if (rule.kind == Kind::Comment || rule.kind == Kind::DictEntry) return false;
  const auto value = [&](std::uint32_t i) {
    const Gap& gap = anchors_.gaps[gaps_of(rule.kind, i).first];
    const std::uint32_t end = std::max(gap.end, scan_.info[i].code_end);
    return scan_.lines[i].substr(gap.end, end - gap.end);
  };
  const std::string_view first = value(run[0]);
  for (std::size_t r = 1; r < run.size(); ++r) {
    if (value(run[r]) != first) return false;
  }
  return true;
}

// The rules of a run as a whole; true when the run lines up. A person's own alignment is kept
// whatever it is. A run of one value after its anchors is left (same_values). No column is
// set far out by one cell (one_cell_sets_column). With protection, the run must pay for it
// (pays_for_protection). A pair lines up when it is no
// pair of dependent steps (the second line's value reads the first's target). A table whose
// rows carry trailing comments lines up only when the comments can follow it within the line
// length.
bool Aligner::pairs_up(const KindRule& rule, const std::vector<std::uint32_t>& run,
                       const ColumnSetter& setter) const {
  if (setter.lined_up()) return true;
  if (same_values(rule, run)) return false;
  if (echoes_keys(rule, run) || in_wrapped_series(rule, run)) return false;
  if (one_cell_sets_column(rule, run)) return false;
  const std::vector<std::uint32_t> widths = setter.widths();
  if (options_.protect && !pays_for_protection(rule, run, widths)) return false;
  const std::size_t columns = widths.size() / run.size();
  if (run.size() == 2 && (rule.kind == Kind::Assignment || rule.kind == Kind::Annotation) &&
      scan_.info[run[0]].statement && reads_target(run[0], run[1])) {
    return false;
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
      delta +=
          static_cast<std::int64_t>(widths[r * columns + c]) - anchors_.gaps[L.table_gap + c].width;
    }
    const std::int64_t code_end = lead_now(run[r], L.comment_gap);
    const std::int64_t comment = width_now(run[r]) - code_end - anchors_.gaps[L.comment_gap].width;
    column = std::max(column, code_end + delta);
    widest_comment = std::max(widest_comment, comment);
  }
  const std::uint32_t comment_gap = kKinds[static_cast<std::size_t>(Kind::Comment)].minimal;
  return !comments || column + comment_gap + widest_comment <= limit;
}

// With protection, true when a run that does not line up yet is worth protecting, or needs no
// protection (no gap wider than minimal): it has more than kPaidLines lines and pads kPaidLines
// of them or more (in a definition's parameters kHeaderPaidLines lines of any number), some by
// more than kSmallGain columns, and it is no run of assignments or annotated names in a
// function's body (logic, not a table, however many lines it pads) but one that lined up as it
// was written.
bool Aligner::pays_for_protection(const KindRule& rule, const std::vector<std::uint32_t>& run,
                                  const std::vector<std::uint32_t>& widths) const {
  const std::size_t columns = widths.size() / run.size();
  std::size_t padded = 0;  // lines with a gap wider than minimal
  std::uint32_t gain = 0;  // the widest gap beyond minimal
  for (std::size_t r = 0; r < run.size(); ++r) {
    bool pads = false;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint32_t w = widths[r * columns + c];
      pads = pads || w > rule.minimal;
      gain = std::max(gain, w - std::min(w, rule.minimal));
    }
    padded += pads ? 1 : 0;
  }
  if (padded == 0) return true;  // nothing to protect
  const bool statements =
      rule.kind == Kind::Assignment || rule.kind == Kind::Annotation || rule.kind == Kind::Default;
  if (statements && scan_.info[run[0]].statement && in_function_[run[0]] &&
      !lined_up_as_written(rule, run.data(), run.size())) {
    return false;
  }
  const bool header = out_.header_of[run[0]] != kNone;
  if (gain <= kSmallGain) return false;
  if (header) return padded >= kHeaderPaidLines;
  return run.size() > kPaidLines && padded >= kPaidLines;
}

// True when a run of one gap per line lined up as its lines were written, before fresh lines
// got their minimal gaps back: by hand, or between the fences that kept such a run before (a
// fenced run is fresh on every later pass, whoever lined it up).
bool Aligner::lined_up_as_written(const KindRule& rule, const std::uint32_t* rows,
                                  std::size_t count) const {
  ColumnSetter written({rule.minimal, rule.justify}, 1);
  const auto limit = static_cast<std::int64_t>(options_.line_length);
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint32_t i = rows[r];
    const Gap& gap = anchors_.gaps[gaps_of(rule.kind, i).first];
    Cell cell;
    cell.before = gap.lead;
    cell.gap = gap.end - gap.begin;
    cell.width = gap.cell;
    cell.number = gap.number;
    cell.fraction = gap.fraction;
    if (!written.add(&cell, scan_.info[i].width, limit)) return false;
  }
  return written.lined_up();
}

// For a run of dict values over a display's blocks (rows that comment lines part): true when a
// person lined up each block by itself, none of its lines laid out by marlet (fresh): every block
// of two rows or more lines up as written, and some gap is wider than minimal. Such a display keeps
// its blocks' columns.
bool Aligner::documents_next(std::uint32_t j) const {
  const ScannedLine& S = scan_.info[j];
  return S.comment >= 0 && scan_.lines[j].substr(static_cast<std::size_t>(S.comment), 2) == "#:";
}

bool Aligner::blocks_lined_up_by_hand(const KindRule& rule,
                                      const std::vector<std::uint32_t>& run) const {
  // Dict values only: their keys are laid out by no kind before them, so the gaps as written
  // still stand where they were (a comment's lead moves with every kind before it).
  if (rule.kind != Kind::DictEntry && rule.kind != Kind::Assignment &&
      rule.kind != Kind::Annotation) {
    return false;
  }
  bool padded = false;
  std::size_t begin = 0;  // the first row of the block being read
  for (std::size_t r = 0; r < run.size(); ++r) {
    if (fresh_[run[r]]) return false;
    const Gap& gap = anchors_.gaps[gaps_of(rule.kind, run[r]).first];
    padded = padded || gap.end - gap.begin > rule.minimal;
    const bool ends = r + 1 == run.size() || run[r + 1] != run[r] + 1;
    if (!ends) continue;
    if (r + 1 - begin >= 2 && !lined_up_as_written(rule, run.data() + begin, r + 1 - begin)) {
      return false;
    }
    begin = r + 1;
  }
  const bool parted = run.back() - run.front() + 1 != run.size();  // lines part its rows
  return parted && padded;
}

// Keeps the gaps of a run as they are written, and notes the run for protection.
void Aligner::keep_as_written(const KindRule& rule, const std::vector<std::uint32_t>& run) {
  bool frozen = true;
  for (std::uint32_t i : run) frozen = frozen && frozen_[i] != 0;
  if (frozen) return;
  bool widened = false;
  std::uint32_t padded = 0;
  for (const std::uint32_t i : run) {
    Gap& gap = anchors_.gaps[gaps_of(rule.kind, i).first];
    gap.width = gap.end - gap.begin;
    const bool wide = gap.width > rule.minimal || gap.spaced;
    widened = widened || wide;
    padded += wide ? 1 : 0;
  }
  note_run(run.front(), run.back(), widened, padded);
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
  std::uint32_t padded = 0;
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::uint32_t first = gaps_of(rule.kind, run[r]).first;
    bool wide = false;
    for (std::size_t c = 0; c < columns; ++c) {
      Gap& gap = anchors_.gaps[first + c];
      gap.width = widths[r * columns + c];
      wide = wide || gap.width > rule.minimal || gap.spaced;
    }
    widened = widened || wide;
    padded += wide ? 1 : 0;
  }
  note_run(run.front(), run.back(), widened, padded);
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
    if (!fresh_[i] || frozen_[i] || pinned_[i]) continue;
    const LineAnchors& L = anchors_.lines[i];
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      const Kind kind = g == L.main_gap ? L.kind : g == L.comment_gap ? Kind::Comment : Kind::Table;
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
