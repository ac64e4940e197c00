// The anchors layout, in four steps over the lines of a text:
//
//   1. scan: every line is cut into tokens by the line tokenizer, which follows strings,
//      f-strings and template strings over lines; brackets are followed across lines, so each
//      line knows whether it is a one-line statement or a one-line element of the bracket open
//      at its start, and the facts that fence placement needs;
//   2. anchors: each such line gets the gaps where it may line up with its neighbours: before
//      the first assignment operator, after the colon of an annotation or a dict entry, after
//      the commas of a table row, before a trailing comment;
//   3. runs: per kind (assignments, annotations, dict entries, table cells, then comments, whose
//      column depends on the others), consecutive lines with the same indent and the same
//      enclosing bracket form a run, closed by gofmt's size rule and by the line length;
//   4. each run's gaps are set to their minimal width plus what lines the anchors up, unless
//      they line up already.
//
// Widths are display columns. Only gaps change: every other byte of a line stays as written.

#include "anchors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "byte_classes.h"
#include "display_width.h"
#include "fences.h"
#include "python_line_tokenizer.h"

namespace marlet {
namespace {

constexpr std::uint32_t kNoGap = UINT32_MAX;

// gofmt's size rule: a line whose lead, or the lead of the line before it, is wider than this,
// and this many times wider or narrower than the geometric mean of the run's leads, ends the
// run (leads measured from the indentation). Trailing comments line up whatever the code's
// width, as gofmt's do.
constexpr double kSmallLead = 40;
constexpr double kLeadRatio = 2.5;

enum class Kind : std::uint8_t { None, Assignment, Annotation, DictEntry };

// A token of a line: its bytes and the brackets open in front of it.
struct Tok {
  std::uint32_t begin;
  std::uint32_t end;
  std::int32_t depth;
};

// White space at an anchor. `width` is what the layout sets it to (at first, as written).
struct Gap {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t width;
  std::uint32_t lead;      // display width of the line in front of it, as written
  std::uint32_t cell = 0;  // for a table cell: the cell's width
  bool number = false;     // for a table cell: the cell is a number literal, maybe signed
};

// What the scan and the anchors give for one line.
struct Line {
  std::uint32_t tok_begin = 0;  // code tokens (the comment not among them) in the store
  std::uint32_t tok_count = 0;
  std::uint32_t indent = 0;    // bytes of indentation
  std::int32_t comment = -1;   // where a trailing comment's "#" stands
  std::uint32_t code_end = 0;  // just after the last code token
  std::uint32_t bracket = 0;   // id of the bracket open at its start (0: none)
  std::uint32_t elem_end = 0;  // an element's tokens, its own trailing comma not counted
  std::uint32_t width = 0;     // display width of the line as written
  char bracket_char = 0;
  bool statement = false;   // a one-line statement
  bool element = false;     // a one-line element of the bracket open at its start
  bool header = false;      // a statement that leads a compound statement's header
  bool def_params = false;  // an element of a definition's parameter list
  bool in_value = false;    // its table row is a dict entry's value
  bool excluded = false;    // a user's directive holds it, or no fence could protect it
  bool ascii = true;
  Kind kind = Kind::None;
  std::uint32_t main_gap = kNoGap;   // the gap of `kind`
  std::uint32_t op_width = 0;        // an assignment operator's width
  std::uint32_t table_gap = kNoGap;  // the first cell gap; cells - 1 of them follow in a row
  std::uint32_t cells = 0;
  std::uint32_t first_cell_lead = 0;  // where the first cell starts, as written
  std::int32_t table_key = -1;        // the row's opener text and cell count, as a key
  std::uint32_t comment_gap = kNoGap;
  std::uint32_t statement_line = 0;  // the first line of the statement it belongs to
  std::uint32_t gap_begin = 0;       // the line's gaps in the store, in order
  std::uint32_t gap_count = 0;
};

bool is_assignment_operator(std::string_view t) noexcept {
  if (t == "=") return true;
  if (t.size() < 2 || t.back() != '=') return false;
  const std::string_view op = t.substr(0, t.size() - 1);
  return op == "+" || op == "-" || op == "*" || op == "/" || op == "//" || op == "%" ||
         op == "**" || op == ">>" || op == "<<" || op == "&" || op == "|" || op == "^" || op == "@";
}

// True when every byte of `text` is ASCII; eight bytes at a time.
bool is_ascii(std::string_view text) noexcept {
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  if (i < text.size() && text.size() >= 8) {  // the last eight bytes, read again in part
    std::uint64_t word;
    std::memcpy(&word, text.data() + text.size() - 8, 8);
    any |= word;
  } else {
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  }
  return (any & 0x8080808080808080ULL) == 0;
}

bool is_opener(std::string_view t) noexcept {
  return t.size() == 1 && (t[0] == '(' || t[0] == '[' || t[0] == '{');
}

bool is_closer(std::string_view t) noexcept {
  return t.size() == 1 && (t[0] == ')' || t[0] == ']' || t[0] == '}');
}

bool leads_header(std::string_view t) noexcept {
  if (t.empty()) return false;
  switch (t[0]) {  // most lines start with none of the keywords' first letters
    case '@':
      return true;
    case 'i':
      return t == "if";
    case 'e':
      return t == "elif" || t == "else" || t == "except";
    case 'f':
      return t == "for" || t == "finally";
    case 'w':
      return t == "while" || t == "with";
    case 't':
      return t == "try";
    case 'd':
      return t == "def";
    case 'c':
      return t == "class";
    case 'a':
      return t == "async";
    default:
      return false;
  }
}

class Aligner {
 public:
  Aligner(std::vector<std::string_view> lines, const std::vector<std::uint8_t>& frozen,
          const AnchorOptions& options, AnchorLayout& out)
      : lines_(out.lines), frozen_(frozen), options_(options), out_(out) {
    lines_ = std::move(lines);
    const std::size_t n = lines_.size();
    info_.resize(n);
    out_.facts.resize(n);
    out_.rewritten.assign(n, -1);
    out_.header_of.assign(n, kNone);
  }

  void run() {
    scan();
    if (any_directive_) {  // the user's regions, as Black and Ruff read them
      const std::vector<std::uint8_t> regions = user_regions(out_.facts, lines_, options_.protect);
      for (std::uint32_t i = 0; i < info_.size(); ++i) {
        if (regions[i]) info_[i].excluded = true;
      }
    }
    // How the lines form statements matters only to directives and to protection.
    if (any_directive_ || options_.protect) {
      const Statements statements(out_.facts, lines_);
      if (options_.protect) drop_own_skips(statements);
      exclude_directives(statements);
      if (options_.protect) exclude_unprotected(statements);
    }
    for (std::uint32_t i = 0; i < info_.size(); ++i) {
      find_anchors(i);
      const Line& L = info_[i];
      if (L.main_gap != kNoGap) with_gap_[static_cast<std::size_t>(L.kind)].push_back(i);
      if (L.comment_gap != kNoGap) with_gap_[static_cast<std::size_t>(Kind::None)].push_back(i);
    }
    single_gap_runs(Kind::Assignment);
    single_gap_runs(Kind::Annotation);
    single_gap_runs(Kind::DictEntry);
    table_runs();
    single_gap_runs(Kind::None);  // the comments, last: their column follows the others
    std::sort(out_.runs.begin(), out_.runs.end(),
              [](const AnchorRun& a, const AnchorRun& b) { return a.first < b.first; });
    write_lines();
  }

 private:
  std::string_view text(const Tok& t, std::uint32_t line) const {
    return lines_[line].substr(t.begin, t.end - t.begin);
  }
  const Tok* tokens(std::uint32_t line) const { return toks_.data() + info_[line].tok_begin; }

  std::uint32_t width_of(std::uint32_t line, std::uint32_t from, std::uint32_t to) const {
    if (info_[line].ascii) return to - from;
    return static_cast<std::uint32_t>(display_width(lines_[line].substr(from, to - from)));
  }

  void scan();
  void scan_line(std::uint32_t i);
  void drop_own_skips(const Statements& statements);
  bool aligned_parameters(std::uint32_t from, std::uint32_t to);
  void exclude_directives(const Statements& statements);
  void exclude_unprotected(const Statements& statements);
  void find_anchors(std::uint32_t i);
  std::uint32_t add_gap(std::uint32_t i, std::uint32_t begin, std::uint32_t end,
                        std::uint32_t minimal);
  void find_table(std::uint32_t i, std::uint32_t from, std::uint32_t to);
  bool same_group(std::uint32_t a, std::uint32_t b) const;
  bool same_comment_group(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t gap_of(Kind kind, std::uint32_t i) const;
  std::int64_t lead_now(std::uint32_t i, std::uint32_t gap) const;
  std::int64_t width_now(std::uint32_t i) const;
  void single_gap_runs(Kind kind);
  void apply_single(Kind kind, const std::vector<std::uint32_t>& run);
  std::int64_t align_table(const std::vector<std::uint32_t>& rows, std::size_t count, bool apply);
  void table_runs();
  void note_run(std::uint32_t first, std::uint32_t last, bool widened);
  void write_lines();

  std::vector<std::string_view>& lines_;
  const std::vector<std::uint8_t>& frozen_;
  const AnchorOptions options_;
  AnchorLayout& out_;
  std::vector<Line> info_;
  std::vector<Tok> toks_;
  std::vector<Gap> gaps_;
  // Table row keys (opener text, then the cell count) and their numbers.
  std::unordered_map<std::string, std::int32_t> keys_;
  std::string key_;
  std::vector<std::uint32_t> commas_;

  // Scan state, carried from line to line.
  struct Bracket {
    char c;
    std::uint32_t id;
    bool def_params;
  };
  std::vector<Bracket> stack_;
  std::uint32_t next_bracket_ = 1;
  OpenString open_;
  bool follows_continuation_ = false;
  bool any_directive_ = false;              // some line ends in a comment another formatter reads
  std::vector<std::uint32_t> with_gap_[4];  // per kind, the lines with a gap of it, in order
  bool starts_element_ = false;             // the last code line ended at a comma or an opener
  bool statement_is_def_ = false;           // the statement being read is a definition
  bool unsure_ = false;                     // a replacement field went on over a line end
  std::uint32_t statement_line_ = 0;        // the first line of that statement
  std::vector<std::string_view> scratch_;
};

void Aligner::scan() {
  // Room for every token at once: a token and the white space after it take two bytes or
  // more, with few exceptions (`f(a,b)`), and the store grows when they are many.
  std::size_t bytes = 0;
  for (std::string_view line : lines_) bytes += line.size();
  toks_.reserve(bytes / 2 + 16);
  for (std::uint32_t i = 0; i < info_.size(); ++i) scan_line(i);
}

void Aligner::scan_line(std::uint32_t i) {
  const std::string_view line = lines_[i];
  Line& L = info_[i];
  LineFacts& f = out_.facts[i];
  const auto depth_before = static_cast<std::int32_t>(stack_.size());
  f.depth_before = f.depth_after = depth_before;
  f.continued = open_.is_open() || follows_continuation_;
  L.width = static_cast<std::uint32_t>(line.size());
  L.ascii = is_ascii(line);
  if (!L.ascii) L.width = static_cast<std::uint32_t>(display_width(line));
  L.tok_begin = static_cast<std::uint32_t>(toks_.size());
  std::size_t from = 0;
  if (unsure_) L.excluded = true;
  if (open_.is_open()) {
    OpenString left;
    const std::size_t close = find_string_close(line, 0, open_, &left);
    if (close == std::string_view::npos) {
      // A string that "ends" unterminated inside a line that started in it, or a field that
      // goes on: the line tokenizer has lost track of what Python reads.
      if (!left.is_open() || (left.interpolated && !left.inside.empty())) unsure_ = true;
      open_ = std::move(left);
      f.continues = open_.is_open();
      follows_continuation_ = false;
      starts_element_ = false;
      L.excluded = true;
      return;
    }
    open_ = OpenString{};
    from = close;
    L.excluded = true;  // starts inside a string: never an anchor
  } else {
    L.indent = static_cast<std::uint32_t>(indent_length(line));
    from = L.indent;
    if (rtrim(line.substr(from)).empty()) {
      // A page break is a line of its own between statements to fence placement, as in the
      // tokens layout; any other white space is a blank line.
      if (line.find('\f') == std::string_view::npos) f.lead = LineLead::Blank;
      follows_continuation_ = false;
      return;
    }
  }
  scratch_.clear();
  LineEnd end = tokenize_into(line.substr(from), scratch_);
  const bool continued = f.continued;
  std::size_t count = scratch_.size();
  if (count > 0 && scratch_.back()[0] == '#') {
    L.comment = static_cast<std::int32_t>(scratch_.back().data() - line.data());
    if (is_directive_comment(scratch_.back())) f.directive = any_directive_ = true;
    if (count == 1 && !continued) f.comment_only = true;
  }
  if (!continued && depth_before == 0 && count > 0) f.lead = lead_of(scratch_.data(), count);
  if (L.comment >= 0) --count;
  if (!continued && depth_before == 0 && count > 0) {
    const std::string_view first = scratch_[0];
    statement_is_def_ = first == "def" || (first == "async" && count > 1 && scratch_[1] == "def");
    statement_line_ = i;
  }
  L.statement_line = statement_line_;
  // The tokens, with the brackets open in front of each.
  const Bracket* enclosing = stack_.empty() ? nullptr : &stack_.back();
  const char enclosing_char = enclosing != nullptr ? enclosing->c : 0;
  const std::uint32_t enclosing_id = enclosing != nullptr ? enclosing->id : 0;
  const bool enclosing_def = enclosing != nullptr && enclosing->def_params;
  std::int32_t lowest = depth_before;
  std::uint32_t close_at = UINT32_MAX;  // the token that closes the bracket open at the start
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view t = scratch_[k];
    const auto depth = static_cast<std::int32_t>(stack_.size());
    toks_.push_back({static_cast<std::uint32_t>(t.data() - line.data()),
                     static_cast<std::uint32_t>(t.data() - line.data() + t.size()), depth});
    if (is_opener(t)) {
      const bool params =
          t[0] == '(' && depth == 0 && statement_is_def_ && k > 0 &&
          (PythonLineTokenizer::classify_token(scratch_[k - 1]) == TokenClass::Identifier ||
           scratch_[k - 1] == "]");
      stack_.push_back({t[0], next_bracket_++, params});
    } else if (is_closer(t)) {
      if (!stack_.empty()) stack_.pop_back();
      const auto now = static_cast<std::int32_t>(stack_.size());
      if (now < lowest) {
        lowest = now;
        if (close_at == UINT32_MAX && now == depth_before - 1) {
          close_at = static_cast<std::uint32_t>(k);
        }
      }
    } else if (t == ":" && depth == 0) {
      f.colon_at_depth0 = true;
    }
  }
  L.tok_count = static_cast<std::uint32_t>(count);
  L.bracket = enclosing_id;
  if (count > 0) L.code_end = toks_.back().end;
  f.depth_after = static_cast<std::int32_t>(stack_.size());
  f.continues = end.continues || end.open.is_open();
  // A replacement field that goes on to the next line (Python 3.12+) may hold comments and
  // quotes that the line tokenizer does not read as Python does: from there on, nothing of
  // the text is laid out.
  if (end.open.interpolated && !end.open.inside.empty()) unsure_ = true;
  if (end.open.is_open() || open_.is_open()) open_ = std::move(end.open);
  follows_continuation_ = end.continues;

  if (!continued && depth_before == 0 && count > 0) {
    const std::string_view first = scratch_[0];
    L.header = leads_header(first) ||
               ((first == "match" || first == "case") && scratch_[count - 1] == ":");
  }
  const bool whole_line = !continued && !f.continues && count > 0;
  if (whole_line && depth_before == 0 && f.depth_after == 0) {
    L.statement = true;
  } else if (whole_line && depth_before > 0 && starts_element_) {
    const Tok* t = toks_.data() + L.tok_begin;
    std::uint32_t elem_end = 0;
    if (close_at == UINT32_MAX) {
      if (f.depth_after == depth_before && scratch_[count - 1] == ",") {
        elem_end = static_cast<std::uint32_t>(count - 1);
      }
    } else if (lowest == depth_before - 1) {
      elem_end = close_at;
      if (elem_end > 0 && scratch_[elem_end - 1] == ",") --elem_end;
    }
    if (elem_end > 0 && t[0].depth == depth_before) {
      L.element = true;
      L.elem_end = elem_end;
      L.bracket_char = enclosing_char;
      L.def_params = enclosing_def;
    }
  }
  if (count > 0) {
    const std::string_view last = scratch_[count - 1];
    const auto depth_of_last = toks_.back().depth;
    starts_element_ = !stack_.empty() && ((last == "," && depth_of_last == f.depth_after) ||
                                          (is_opener(last) && depth_of_last + 1 == f.depth_after));
  } else if (continued) {
    starts_element_ = false;
  }
}

// marlet's own `# fmt: skip`: at the end of a multi-line definition header whose parameters
// hold a run it aligned. It goes, so that the run is aligned and protected anew.
void Aligner::drop_own_skips(const Statements& statements) {
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    Line& L = info_[i];
    if (L.comment < 0 || !out_.facts[i].directive) continue;
    const std::uint32_t start = statements.start(i);
    if (start == i || statements.end(i) != i) continue;
    const Line& S = info_[start];
    if (S.tok_count == 0) continue;
    const std::string_view first = text(tokens(start)[0], start);
    if (first != "def" && first != "async") continue;
    const std::string_view line = lines_[i];
    const std::string_view comment = rtrim(line.substr(static_cast<std::size_t>(L.comment)));
    std::size_t cut;
    if (comment == kSkipComment) {
      cut = L.code_end;
    } else if (comment.size() > kSkipComment.size() + 2 &&
               comment.substr(comment.size() - kSkipComment.size() - 2) == "  # fmt: skip") {
      cut = static_cast<std::size_t>(L.comment) + comment.size() - kSkipComment.size() - 2;
    } else {
      continue;
    }
    if (!aligned_parameters(start, i)) continue;
    lines_[i] = line.substr(0, cut);
    L.width = L.ascii ? static_cast<std::uint32_t>(cut)
                      : static_cast<std::uint32_t>(display_width(lines_[i]));
    if (cut == L.code_end) {
      L.comment = -1;
      out_.facts[i].directive = false;
    } else {
      out_.facts[i].directive = is_directive_comment(lines_[i].substr(L.comment));
    }
  }
}

// True when lines from..to hold a parameter whose type stands after a gap wider than one
// space: padding that marlet put there, in a run it aligned (and the header may have been
// edited since).
bool Aligner::aligned_parameters(std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i <= to; ++i) {
    const Line& L = info_[i];
    if (!L.element || !L.def_params) continue;
    const Tok* t = tokens(i);
    for (std::uint32_t k = 0; k + 1 < L.elem_end; ++k) {
      const std::string_view s = text(t[k], i);
      if (t[k].depth != t[0].depth) continue;
      if (s == "=") break;
      if (s == ":") {
        if (t[k + 1].begin - t[k].end > 1) return true;
        break;
      }
    }
  }
  return false;
}

// Every line of a statement that holds a user's directive stays as it is.
void Aligner::exclude_directives(const Statements& statements) {
  std::vector<std::uint8_t> held(info_.size(), 0);
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    if (out_.facts[i].directive && !statements.standalone(i)) held[statements.start(i)] = 1;
  }
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    if (!statements.standalone(i) && held[statements.start(i)]) info_[i].excluded = true;
  }
}

// Only lines that a fence (or a definition's `# fmt: skip`) can protect take part in runs.
void Aligner::exclude_unprotected(const Statements& statements) {
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    Line& L = info_[i];
    if (L.excluded || L.tok_count == 0) continue;
    if (!L.statement && !L.element && L.comment < 0) continue;
    const std::uint32_t start = statements.start(i);
    if (L.element && L.def_params && info_[start].header) {
      // The header's last line takes "  # fmt: skip", within the line length.
      const std::uint32_t last = statements.end(i);
      if (info_[last].width + 2 + kSkipComment.size() > options_.line_length) {
        L.excluded = true;
      } else {
        out_.header_of[i] = last;
      }
      continue;
    }
    if (info_[start].header || info_[start].tok_count == 0) {
      L.excluded = true;
      continue;
    }
    Region region{};
    if (!statements.region_for(i, i, region)) {
      L.excluded = true;
      continue;
    }
    // A region that runs on to a definition's header (over its decorators) would put the
    // closing fence between the header and its body.
    const std::uint32_t last_start = statements.start(region.last);
    if (info_[last_start].header) L.excluded = true;
  }
}

std::uint32_t Aligner::add_gap(std::uint32_t i, std::uint32_t begin, std::uint32_t end,
                               std::uint32_t minimal) {
  const std::string_view line = lines_[i];
  const std::string_view front = line.substr(0, end);  // a tab or a page break in front of it
  if (front.find('\t') != std::string_view::npos || front.find('\f') != std::string_view::npos) {
    return kNoGap;
  }
  if (end - begin < minimal) return kNoGap;
  for (std::uint32_t k = begin; k < end; ++k) {
    if (line[k] != ' ') return kNoGap;
  }
  gaps_.push_back({begin, end, end - begin, width_of(i, 0, begin)});
  return static_cast<std::uint32_t>(gaps_.size() - 1);
}

void Aligner::find_anchors(std::uint32_t i) {
  Line& L = info_[i];
  L.gap_begin = static_cast<std::uint32_t>(gaps_.size());
  if (L.excluded || L.tok_count == 0) return;
  if (!L.statement && !L.element) {
    // Any other line of code: only its trailing comment may line up.
    if (L.comment >= 0) {
      L.comment_gap = add_gap(i, L.code_end, static_cast<std::uint32_t>(L.comment), 1);
    }
    L.gap_count = static_cast<std::uint32_t>(gaps_.size()) - L.gap_begin;
    return;
  }
  const Tok* t = tokens(i);
  const std::uint32_t n = L.tok_count;
  const auto at = [&](std::uint32_t k) { return text(t[k], i); };
  if (L.statement && !L.header && !PythonLineTokenizer::is_keyword(at(0))) {
    for (std::uint32_t k = 1; k + 1 < n; ++k) {
      if (t[k].depth != 0) continue;
      const std::string_view s = at(k);
      if (s == ":") {
        const std::uint32_t g = add_gap(i, t[k].end, t[k + 1].begin, 1);
        if (g != kNoGap) {
          L.kind = Kind::Annotation;
          L.main_gap = g;
        }
        break;
      }
      if (is_assignment_operator(s)) {
        const std::uint32_t g = add_gap(i, t[k - 1].end, t[k].begin, 1);
        if (g != kNoGap) {
          L.kind = Kind::Assignment;
          L.main_gap = g;
          L.op_width = static_cast<std::uint32_t>(s.size());
        }
        break;
      }
    }
  } else if (L.element) {
    const std::int32_t depth = t[0].depth;
    std::uint32_t value_from = 0;
    if (L.def_params || L.bracket_char == '{') {
      for (std::uint32_t k = 0; k + 1 < L.elem_end; ++k) {
        if (t[k].depth != depth) continue;
        const std::string_view s = at(k);
        if (s == "=" || s == "lambda" || s == "**") break;
        if (s == ":") {
          if (k == 0) break;
          const std::uint32_t g = add_gap(i, t[k].end, t[k + 1].begin, 1);
          if (g != kNoGap) {
            L.kind = L.def_params ? Kind::Annotation : Kind::DictEntry;
            L.main_gap = g;
            value_from = k + 1;
          }
          break;
        }
      }
    }
    if (!L.def_params && (L.bracket_char != '{' || L.kind == Kind::DictEntry)) {
      L.in_value = L.kind == Kind::DictEntry;
      find_table(i, value_from, L.elem_end);
    }
  }
  if (L.comment >= 0 && n > 0) {
    L.comment_gap = add_gap(i, L.code_end, static_cast<std::uint32_t>(L.comment), 1);
  }
  L.gap_count = static_cast<std::uint32_t>(gaps_.size()) - L.gap_begin;
}

// A table row: tokens from..to-1 of line i are one bracketed sequence, `(...)`, `[...]` or a
// call `name(...)`, with two or more cells.
void Aligner::find_table(std::uint32_t i, std::uint32_t from, std::uint32_t to) {
  Line& L = info_[i];
  if (to <= from + 2) return;
  const Tok* t = tokens(i);
  const auto at = [&](std::uint32_t k) { return text(t[k], i); };
  std::uint32_t open = from;
  while (open < to && !is_opener(at(open))) {
    const std::string_view s = at(open);
    const bool name = PythonLineTokenizer::classify_token(s) == TokenClass::Identifier;
    if (!(name || s == ".") || ((open - from) % 2 == 1) != (s == ".")) return;
    ++open;
  }
  if (open >= to || at(open) == "{" || (open > from && at(open) != "(")) return;
  if (!is_closer(at(to - 1))) return;
  const std::int32_t depth = t[open].depth;
  for (std::uint32_t k = open + 1; k + 1 < to; ++k) {
    if (t[k].depth <= depth) return;  // the sequence closes before the row's end
  }
  std::vector<std::uint32_t>& commas = commas_;
  commas.clear();
  for (std::uint32_t k = open + 1; k + 1 < to; ++k) {
    if (t[k].depth == depth + 1 && at(k) == ",") commas.push_back(k);
  }
  if (!commas.empty() && commas.back() + 2 == to) commas.pop_back();  // a trailing comma
  if (commas.empty()) return;
  const std::uint32_t first_gap = static_cast<std::uint32_t>(gaps_.size());
  std::uint32_t cell_from = open + 1;
  for (std::size_t c = 0; c <= commas.size(); ++c) {
    const std::uint32_t cell_to = c < commas.size() ? commas[c] : to - 1;
    if (c > 0) {
      const std::uint32_t comma = commas[c - 1];
      const std::uint32_t g = add_gap(i, t[comma].end, t[comma + 1].begin, 1);
      if (g == kNoGap) {
        gaps_.resize(first_gap);
        return;
      }
      Gap& gap = gaps_[g];
      gap.cell = width_of(i, t[cell_from].begin, t[cell_to - 1].end);
      const std::uint32_t size = cell_to - cell_from;
      const std::string_view last = at(cell_to - 1);
      gap.number = PythonLineTokenizer::classify_token(last) == TokenClass::Number &&
                   (size == 1 || (size == 2 && (at(cell_from) == "-" || at(cell_from) == "+")));
    }
    if (cell_to <= cell_from) {  // an empty cell: no table
      gaps_.resize(first_gap);
      return;
    }
    cell_from = cell_to + 1;
  }
  key_.assign(lines_[i].data() + t[from].begin, t[open].end - t[from].begin);
  key_ += '\x01';
  key_ += std::to_string(commas.size() + 1);
  const auto found = keys_.emplace(key_, static_cast<std::int32_t>(keys_.size())).first;
  L.table_key = found->second;
  L.table_gap = first_gap;
  L.cells = static_cast<std::uint32_t>(commas.size() + 1);
  L.first_cell_lead = width_of(i, 0, t[open + 1].begin);
}

bool Aligner::same_group(std::uint32_t a, std::uint32_t b) const {
  const Line& A = info_[a];
  const Line& B = info_[b];
  return A.bracket == B.bracket && A.indent == B.indent &&
         lines_[a].substr(0, A.indent) == lines_[b].substr(0, B.indent);
}

// Trailing comments line up over the lines of statements at one indentation: the first line of
// a statement and the lines that continue it (inside its brackets) count at the statement's.
bool Aligner::same_comment_group(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t sa = info_[a].statement_line;
  const std::uint32_t sb = info_[b].statement_line;
  return info_[sa].indent == info_[sb].indent &&
         lines_[sa].substr(0, info_[sa].indent) == lines_[sb].substr(0, info_[sb].indent);
}

std::uint32_t Aligner::gap_of(Kind kind, std::uint32_t i) const {
  const Line& L = info_[i];
  if (kind == Kind::None) return L.comment_gap;
  return L.kind == kind ? L.main_gap : kNoGap;
}

// The display column where gap `gap` of line i starts, with the gaps in front of it as set.
std::int64_t Aligner::lead_now(std::uint32_t i, std::uint32_t gap) const {
  const Line& L = info_[i];
  std::int64_t lead = gaps_[gap].lead;
  for (std::uint32_t g = L.gap_begin; g < gap; ++g) {
    lead += static_cast<std::int64_t>(gaps_[g].width) - (gaps_[g].end - gaps_[g].begin);
  }
  return lead;
}

std::int64_t Aligner::width_now(std::uint32_t i) const {
  const Line& L = info_[i];
  std::int64_t width = L.width;
  for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
    width += static_cast<std::int64_t>(gaps_[g].width) - (gaps_[g].end - gaps_[g].begin);
  }
  return width;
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

// Runs of one gap per line: assignments, annotations, dict entries, comments (Kind::None).
void Aligner::single_gap_runs(Kind kind) {
  const std::uint32_t minimal = kind == Kind::None ? 2 : 1;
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
    if (run.size() >= 2) apply_single(kind, run);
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
  for (const std::uint32_t i : with_gap_[static_cast<std::size_t>(kind)]) {
    const std::uint32_t g = gap_of(kind, i);
    if (!run.empty() && i != run.back() + 1) close();  // a line between without such a gap
    const std::int64_t lead = lead_now(i, g);
    const std::int64_t op = kind == Kind::Assignment ? info_[i].op_width : 0;
    const std::int64_t size = std::max<std::int64_t>(1, lead - info_[i].indent);
    const std::int64_t need = lead + minimal + op;
    const std::int64_t now = lead + gaps_[g].width + op;
    const std::int64_t after = width_now(i) - now;
    if (!run.empty()) {
      bool breaks =
          kind == Kind::None ? !same_comment_group(run.back(), i) : !same_group(run.back(), i);
      // gofmt's rule: two leads of at most 40 columns always line up.
      if (!breaks && kind != Kind::None && (size > kSmallLead || previous_size > kSmallLead)) {
        const double mean = std::exp(log_sum / static_cast<double>(run.size()));
        const double ratio = static_cast<double>(size) / mean;
        breaks = ratio >= kLeadRatio || ratio * kLeadRatio <= 1;
      }
      if (!breaks) {
        const bool still_lined_up = lined_up && now == ends.front() && gaps_[g].width >= kKeptGap;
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
      lined_up = gaps_[g].width >= kKeptGap;
    } else {
      column = std::max(column, need);
      tail = std::max(tail, after);
      lined_up = lined_up && now == ends.front() && gaps_[g].width >= kKeptGap;
    }
    run.push_back(i);
    ends.push_back(now);
    behind.push_back(after);
    log_sum += std::log(static_cast<double>(size));
    previous_size = size;
  }
  close();
}

void Aligner::apply_single(Kind kind, const std::vector<std::uint32_t>& run) {
  const std::uint32_t minimal = kind == Kind::None ? 2 : 1;
  bool frozen = true;
  for (std::uint32_t i : run) frozen = frozen && frozen_[i] != 0;
  if (frozen) return;
  // Already lined up, every gap at least what such a run keeps: left byte for byte.
  bool aligned = true;
  std::int64_t column = -1;
  std::int64_t needed = 0;
  const auto op = [&](std::uint32_t i) -> std::int64_t {
    return kind == Kind::Assignment ? info_[i].op_width : 0;
  };
  for (std::uint32_t i : run) {
    const std::uint32_t g = gap_of(kind, i);
    const std::int64_t lead = lead_now(i, g);
    const std::int64_t end = lead + gaps_[g].width + op(i);
    if (gaps_[g].width < kKeptGap || (column >= 0 && end != column)) aligned = false;
    column = end;
    needed = std::max<std::int64_t>(needed, lead + minimal + op(i));
  }
  bool widened = false;
  for (std::uint32_t i : run) {
    const std::uint32_t g = gap_of(kind, i);
    if (!aligned) {
      gaps_[g].width = static_cast<std::uint32_t>(needed - lead_now(i, g) - op(i));
    }
    widened = widened || gaps_[g].width > minimal;
  }
  note_run(run.front(), run.back(), widened);
}

// Lines up the cells of rows[0..count) as a table: each column starts one space after the
// rightmost comma in front of it; a column of numbers is right-aligned within its widest cell.
// A table whose columns line up already (each starting, or for numbers ending, in one column)
// is kept as it is. Returns the widest line that gives, and sets the gaps with `apply`.
std::int64_t Aligner::align_table(const std::vector<std::uint32_t>& rows, std::size_t count,
                                  bool apply) {
  const std::uint32_t gaps = info_[rows[0]].cells - 1;
  std::vector<std::int64_t> start(count);  // where each row's current cell starts
  std::vector<std::uint32_t> widths(count * gaps);
  std::int64_t widest_line = 0;
  bool lined_up = true;
  for (std::size_t r = 0; r < count; ++r) {
    const Line& L = info_[rows[r]];
    const Gap& g0 = gaps_[L.table_gap];
    start[r] = lead_now(rows[r], L.table_gap) - (g0.lead - L.first_cell_lead);
  }
  for (std::uint32_t c = 0; c < gaps; ++c) {
    std::int64_t column = 0;
    std::int64_t widest = 0;
    bool number = true;
    bool starts_equal = true;
    bool ends_equal = true;
    std::int64_t first_start = -1;
    std::int64_t first_end = -1;
    std::int64_t rightmost_comma = 0;  // as written
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint32_t g = info_[rows[r]].table_gap + c;
      const Gap& gap = gaps_[g];
      // The cell in front of the comma keeps its width: from its start to the comma's end.
      const std::int64_t cell_start =
          c == 0 ? info_[rows[r]].first_cell_lead
                 : gaps_[g - 1].lead + (gaps_[g - 1].end - gaps_[g - 1].begin);
      const std::int64_t comma_end = start[r] + (gap.lead - cell_start);
      column = std::max(column, comma_end + 1);
      widest = std::max<std::int64_t>(widest, gap.cell);
      number = number && gap.number;
      const std::int64_t now = lead_now(rows[r], g) + gap.width;  // as written
      if (gap.width < 1 || (first_start >= 0 && now != first_start)) starts_equal = false;
      if (gap.width < 1 || (first_end >= 0 && now + gap.cell != first_end)) ends_equal = false;
      if (first_start < 0) {
        first_start = now;
        first_end = now + gap.cell;
      }
      rightmost_comma = std::max(rightmost_comma, lead_now(rows[r], g));
      start[r] = comma_end;  // for now: the comma's end
    }
    // Numbers end in one column, and the widest of them stands clear of every comma.
    lined_up = lined_up &&
               (starts_equal || (number && ends_equal && first_end - widest > rightmost_comma));
    for (std::size_t r = 0; r < count; ++r) {
      const Gap& gap = gaps_[info_[rows[r]].table_gap + c];
      const std::int64_t comma_end = start[r];
      start[r] = number ? column + widest - gap.cell : column;
      widths[r * gaps + c] = static_cast<std::uint32_t>(start[r] - comma_end);
    }
  }
  for (std::size_t r = 0; r < count; ++r) {
    std::int64_t width = width_now(rows[r]);
    if (!lined_up) {
      for (std::uint32_t c = 0; c < gaps; ++c) {
        width += static_cast<std::int64_t>(widths[r * gaps + c]) -
                 gaps_[info_[rows[r]].table_gap + c].width;
      }
    }
    widest_line = std::max(widest_line, width);
  }
  if (apply && !lined_up) {
    for (std::size_t r = 0; r < count; ++r) {
      for (std::uint32_t c = 0; c < gaps; ++c) {
        gaps_[info_[rows[r]].table_gap + c].width = widths[r * gaps + c];
      }
    }
  }
  return widest_line;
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
        if (align_table(rows, mid, false) <= limit) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      if (lo >= 2) {
        bool frozen = true;
        for (std::size_t r = 0; r < lo; ++r) frozen = frozen && frozen_[rows[r]] != 0;
        if (!frozen) {
          align_table(rows, lo, true);
          bool widened = false;
          for (std::size_t r = 0; r < lo; ++r) {
            const Line& L = info_[rows[r]];
            for (std::uint32_t c = 0; c + 1 < L.cells; ++c) {
              widened = widened || gaps_[L.table_gap + c].width > 1;
            }
          }
          note_run(rows[0], rows[lo - 1], widened);
        }
      }
      begin += lo;
    }
    group.clear();
  };
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    const Line& L = info_[i];
    if (L.table_key < 0 || width_now(i) > limit) {
      if (!group.empty()) flush();
      continue;
    }
    if (!group.empty()) {
      const Line& P = info_[group.back()];
      if (!same_group(group.back(), i) || P.table_key != L.table_key || P.in_value != L.in_value) {
        flush();
      }
    }
    group.push_back(i);
  }
  flush();
}

void Aligner::write_lines() {
  for (std::uint32_t i = 0; i < info_.size(); ++i) {
    const Line& L = info_[i];
    bool changed = false;
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      changed = changed || gaps_[g].width != gaps_[g].end - gaps_[g].begin;
    }
    if (!changed) continue;
    const std::string_view line = lines_[i];
    std::string text;
    text.reserve(line.size() + 16);
    std::uint32_t at = 0;
    for (std::uint32_t g = L.gap_begin; g < L.gap_begin + L.gap_count; ++g) {
      text.append(line.substr(at, gaps_[g].begin - at));
      text.append(gaps_[g].width, ' ');
      at = gaps_[g].end;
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
