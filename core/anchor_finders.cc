// The anchor finders: each line that may line up gets the gaps where it may, one finder per
// kind of anchor: before the first assignment operator, after the colon of an annotation or a
// dict entry, before the `=` after an annotation's type, after the commas of a table row,
// before a trailing comment.

#include "anchor_finders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python_line_tokenizer.h"

namespace marlet {
namespace {

bool is_assignment_operator(std::string_view t) noexcept {
  if (t == "=") return true;
  if (t.size() < 2 || t.back() != '=') return false;
  const std::string_view op = t.substr(0, t.size() - 1);
  return op == "+" || op == "-" || op == "*" || op == "/" || op == "//" || op == "%" ||
         op == "**" || op == ">>" || op == "<<" || op == "&" || op == "|" || op == "^" || op == "@";
}

// True when `text` starts with `prefix`, letters compared without case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    char c = text[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// A module dunder, `__all__`, `__version__`, `__author__`: pycodestyle lets such assignments
// stand above the imports only as `__name__ = value`.
bool is_dunder(std::string_view t) noexcept {
  return t.size() > 4 && t.substr(0, 2) == "__" && t.substr(t.size() - 2) == "__" && is_name(t);
}

bool is_import(std::string_view first) noexcept {
  return first == "import" || first == "from";
}

// The number of `key` in `numbers`, which gives each new key the next number. A key met
// before costs a look-up only: no node is made for it.
std::int32_t number_of(std::unordered_map<std::string, std::int32_t>& numbers,
                       const std::string& key) {
  const auto found = numbers.find(key);
  if (found != numbers.end()) return found->second;
  return numbers.emplace(key, static_cast<std::int32_t>(numbers.size())).first->second;
}

class Finder {
 public:
  Finder(const LineScan& scan, KindSet kinds, bool protect, std::uint32_t last_import,
         Anchors& anchors)
      : s_(scan),
        a_(anchors),
        defaults_((kinds & kind_bit(Kind::Default)) != 0),
        protect_(protect),
        last_import_(last_import) {}

  void find_anchors(std::uint32_t i);

 private:
  std::uint32_t add_gap(std::uint32_t i, std::uint32_t begin, std::uint32_t end,
                        std::uint32_t minimal);
  void find_table(std::uint32_t i, std::uint32_t from, std::uint32_t to);
  void find_default(std::uint32_t i, std::uint32_t from, std::uint32_t to, std::int32_t depth);
  void find_comment(std::uint32_t i);
  std::int32_t target_key(std::uint32_t i, std::uint32_t end, bool chained = false);

  const LineScan& s_;
  Anchors& a_;
  const bool defaults_;  // the `=` after an annotation's type is looked for
  const bool protect_;
  const std::uint32_t last_import_;  // the last import statement at the module's top level
  std::unordered_map<std::string, std::int32_t> targets_;  // target shapes and their numbers
  // Table row keys (opener text, then the cell count) and their numbers.
  std::unordered_map<std::string, std::int32_t> keys_;
  std::string key_;
  std::vector<std::uint32_t> commas_;
  // Of the line whose gaps are being added: the first tab or page break, and how far its
  // display width is measured.
  std::uint32_t line_ = UINT32_MAX;
  std::size_t tab_at_ = 0;
  std::uint32_t measured_to_ = 0;
  std::uint32_t measured_width_ = 0;
};

std::uint32_t Finder::add_gap(std::uint32_t i, std::uint32_t begin, std::uint32_t end,
                              std::uint32_t minimal) {
  const std::string_view line = s_.lines[i];
  if (i != line_) {  // the line's first gap: what all of its gaps share is read once
    line_ = i;
    tab_at_ = std::min(line.find('\t'), line.find('\f'));
    measured_to_ = 0;
    measured_width_ = 0;
  }
  if (tab_at_ < end) return kNoGap;  // a tab or a page break in front of it
  if (end - begin < minimal) return kNoGap;
  for (std::uint32_t k = begin; k < end; ++k) {
    if (line[k] != ' ') return kNoGap;
  }
  // The line's gaps come left to right: each lead is measured on from the one before.
  std::uint32_t lead;
  if (begin >= measured_to_) {
    measured_width_ += s_.width_of(i, measured_to_, begin);
    measured_to_ = begin;
    lead = measured_width_;
  } else {
    lead = s_.width_of(i, 0, begin);
  }
  a_.gaps.push_back({begin, end, end - begin, lead});
  return static_cast<std::uint32_t>(a_.gaps.size() - 1);
}

void Finder::find_anchors(std::uint32_t i) {
  const ScannedLine& S = s_.info[i];
  LineAnchors& A = a_.lines[i];
  A.gap_begin = static_cast<std::uint32_t>(a_.gaps.size());
  if (S.excluded || S.tok_count == 0) return;
  if (!S.statement && !S.element) {
    // Any other line of code: only its trailing comment may line up.
    find_comment(i);
    A.gap_count = static_cast<std::uint32_t>(a_.gaps.size()) - A.gap_begin;
    return;
  }
  const Tok* t = s_.tokens(i);
  const std::uint32_t n = S.tok_count;
  const auto at = [&](std::uint32_t k) { return s_.text(t[k], i); };
  // A module dunder above the imports stays as pycodestyle reads one.
  const bool dunder = S.indent == 0 && i < last_import_ && is_dunder(at(0));
  if (S.statement && !S.header && !dunder && !PythonLineTokenizer::is_keyword(at(0))) {
    for (std::uint32_t k = 1; k + 1 < n; ++k) {
      if (t[k].depth != 0) continue;
      const std::string_view s = at(k);
      if (s == "lambda") break;  // its colon, and what follows, are the lambda's
      if (s == ":") {
        const std::uint32_t g = add_gap(i, t[k].end, t[k + 1].begin, 1);
        if (g != kNoGap) {
          A.kind = Kind::Annotation;
          A.main_gap = g;
          a_.gaps[g].spaced = t[k - 1].end < t[k].begin;
          A.target_key = target_key(i, k);
          A.target_end = k;
          A.value_from = k + 1;
        }
        if (defaults_) find_default(i, k + 1, n, 0);
        break;
      }
      if (is_assignment_operator(s)) {
        const std::uint32_t g = add_gap(i, t[k - 1].end, t[k].begin, 1);
        if (g != kNoGap) {
          A.kind = Kind::Assignment;
          A.main_gap = g;
          a_.gaps[g].cell = static_cast<std::uint32_t>(s.size());
          // `a = b = value` binds two targets: a chain is a shape of its own.
          bool chained = false;
          for (std::uint32_t j = k + 1; j < n && !chained; ++j) {
            chained = t[j].depth == 0 && at(j) == "=";
          }
          A.target_key = target_key(i, k, chained);
          A.target_end = k;
          A.value_from = k + 1;
        }
        break;
      }
    }
  } else if (S.element) {
    const std::int32_t depth = t[0].depth;
    std::uint32_t value_from = 0;
    if (S.def_params || S.bracket_char == '{') {
      for (std::uint32_t k = 0; k + 1 < S.elem_end; ++k) {
        if (t[k].depth != depth) continue;
        const std::string_view s = at(k);
        // `**rest` unpacks into a dict; `**kwargs: T` is a parameter like any other.
        if (s == "=" || s == "lambda" || (s == "**" && !S.def_params)) break;
        if (s == ":") {
          if (k == 0) break;
          const std::uint32_t g = add_gap(i, t[k].end, t[k + 1].begin, 1);
          if (g != kNoGap) {
            A.kind = S.def_params ? Kind::Annotation : Kind::DictEntry;
            A.main_gap = g;
            a_.gaps[g].spaced = t[k - 1].end < t[k].begin;
            value_from = k + 1;
          }
          if (S.def_params && defaults_) find_default(i, k + 1, S.elem_end, depth);
          break;
        }
      }
    }
    if (!S.def_params && (S.bracket_char != '{' || A.kind == Kind::DictEntry)) {
      A.in_value = A.kind == Kind::DictEntry;
      find_table(i, value_from, S.elem_end);
    }
  }
  if (n > 0) find_comment(i);
  A.gap_count = static_cast<std::uint32_t>(a_.gaps.size()) - A.gap_begin;
}

// The `=` of a default after an annotation's type: the first `=` at `depth` among tokens
// from..to-1 of line i, with a value after it.
void Finder::find_default(std::uint32_t i, std::uint32_t from, std::uint32_t to,
                          std::int32_t depth) {
  const Tok* t = s_.tokens(i);
  for (std::uint32_t k = from + 1; k + 1 < to; ++k) {
    if (t[k].depth != depth || s_.text(t[k], i) != "=") continue;
    const std::uint32_t g = add_gap(i, t[k - 1].end, t[k].begin, 1);
    if (g != kNoGap) {
      a_.lines[i].default_gap = g;
      a_.gaps[g].cell = 1;
    }
    return;
  }
}

// The trailing comment of line i, unless it is a tool's directive, its line holds only closing
// brackets (and commas), or, with protection, it stands in an import statement.
void Finder::find_comment(std::uint32_t i) {
  const ScannedLine& S = s_.info[i];
  if (S.comment < 0) return;
  const std::string_view comment = s_.lines[i].substr(static_cast<std::size_t>(S.comment));
  if (is_tool_directive(comment)) return;
  // A line that only closes brackets (`)  # groups 4, 5`): its comment speaks of the lines
  // above it, not of a column with theirs.
  const Tok* t = s_.tokens(i);
  bool closers_only = true;
  for (std::uint32_t k = 0; closers_only && k < S.tok_count; ++k) {
    const std::string_view s = s_.text(t[k], i);
    closers_only = is_closer(s) || s == ",";
  }
  if (closers_only) return;
  if (protect_) {
    const std::uint32_t start = S.statement_line;
    if (start <= i && s_.info[start].tok_count > 0 &&
        is_import(s_.text(s_.tokens(start)[0], start))) {
      return;
    }
  }
  a_.lines[i].comment_gap = add_gap(i, S.code_end, static_cast<std::uint32_t>(S.comment), 1);
}

// The shape of the target in tokens 0..end-1 of line i, as a key: a name, a tuple (or a
// starred or bracketed target list), a subscript, an attribute of one object (the object's
// text is part of the key), or anything else; a chained assignment's is a shape apart.
std::int32_t Finder::target_key(std::uint32_t i, std::uint32_t end, bool chained) {
  const Tok* t = s_.tokens(i);
  const auto at = [&](std::uint32_t k) { return s_.text(t[k], i); };
  bool comma = false;
  for (std::uint32_t k = 0; k < end; ++k) comma = comma || (t[k].depth == 0 && at(k) == ",");
  const std::string_view first = at(0);
  key_.clear();
  if (comma || first == "(" || first == "[" || first == "*") {
    key_ = "t";
  } else if (end == 1) {
    key_ = "n";
  } else if (at(end - 1) == "]") {
    key_ = "s";
  } else if (end >= 3 && at(end - 2) == ".") {
    key_ = "a";
    key_.append(s_.lines[i].data() + t[0].begin, t[end - 3].end - t[0].begin);
  } else {
    key_ = "o";
  }
  if (chained) key_.insert(0, 1, 'c');
  return number_of(targets_, key_);
}

// A table row: tokens from..to-1 of line i are one bracketed sequence, `(...)`, `[...]` or a
// call `name(...)`, with two or more cells.
void Finder::find_table(std::uint32_t i, std::uint32_t from, std::uint32_t to) {
  LineAnchors& A = a_.lines[i];
  if (to <= from + 2) return;
  const Tok* t = s_.tokens(i);
  const auto at = [&](std::uint32_t k) { return s_.text(t[k], i); };
  std::uint32_t open = from;
  while (open < to && !is_opener(at(open))) {
    const std::string_view s = at(open);
    const bool name = is_name(s);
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
  const std::uint32_t first_gap = static_cast<std::uint32_t>(a_.gaps.size());
  std::uint32_t cell_from = open + 1;
  for (std::size_t c = 0; c <= commas.size(); ++c) {
    const std::uint32_t cell_to = c < commas.size() ? commas[c] : to - 1;
    if (c > 0) {
      const std::uint32_t comma = commas[c - 1];
      const std::uint32_t g = add_gap(i, t[comma].end, t[comma + 1].begin, 1);
      if (g == kNoGap) {
        a_.gaps.resize(first_gap);
        return;
      }
      Gap& gap = a_.gaps[g];
      gap.cell = s_.width_of(i, t[cell_from].begin, t[cell_to - 1].end);
      const std::uint32_t size = cell_to - cell_from;
      const std::string_view last = at(cell_to - 1);
      gap.number = PythonLineTokenizer::classify_token(last) == TokenClass::Number &&
                   (size == 1 || (size == 2 && (at(cell_from) == "-" || at(cell_from) == "+")));
      const std::size_t point = last.find('.');
      if (gap.number && point != std::string_view::npos) {
        gap.fraction =
            static_cast<std::int16_t>(std::min<std::size_t>(last.size() - point - 1, 999));
      }
    }
    if (cell_to <= cell_from) {  // an empty cell: no table
      a_.gaps.resize(first_gap);
      return;
    }
    cell_from = cell_to + 1;
  }
  key_.assign(s_.lines[i].data() + t[from].begin, t[open].end - t[from].begin);
  key_ += '\x01';
  key_ += std::to_string(commas.size() + 1);
  A.table_key = number_of(keys_, key_);
  A.table_gap = first_gap;
  A.cells = static_cast<std::uint32_t>(commas.size() + 1);
}

}  // namespace

bool is_tool_directive(std::string_view comment) noexcept {
  static constexpr std::string_view kDirectives[] = {
      "noqa",  "type:",  "pragma:", "pyright:", "mypy:", "pylint:", "fmt:",
      "yapf:", "isort:", "ruff:",   "nosec",    "pyre-", "flake8:",
  };
  for (std::size_t at = comment.find('#'); at != std::string_view::npos;
       at = comment.find('#', at + 1)) {
    std::size_t k = at + 1;
    while (k < comment.size() && (comment[k] == ' ' || comment[k] == '\t')) ++k;
    const std::string_view rest = comment.substr(k);
    for (const std::string_view d : kDirectives) {
      if (starts_with_nocase(rest, d)) return true;
    }
  }
  return false;
}

// A row of a call's arguments (or of a subscript) is a table row only when every argument
// is such a row, on lines of its own: rows in a list, tuple or dict display always are.
static void keep_call_tables(const LineScan& scan, Anchors& anchors) {
  const std::size_t n = scan.info.size();
  // Per bracket: 1 while its lines are all rows (or its closing line), 2 once one is not.
  std::vector<std::uint8_t> state(scan.brackets.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ScannedLine& S = scan.info[i];
    if (S.bracket == 0 || (scan.brackets[S.bracket] & kBracketCall) == 0) continue;
    if (S.tok_count == 0 && !S.excluded) continue;  // blank or comment only
    const bool row = anchors.lines[i].table_key >= 0;
    const bool closing = S.tok_count > 0 && is_closer(scan.text(scan.tokens(i)[0], i)) &&
                         scan.tokens(i)[0].depth == scan.facts[i].depth_before;
    std::uint8_t& st = state[S.bracket];
    if ((scan.brackets[S.bracket] & kBracketOpensLine) == 0) st = 2;
    if (!row && !closing) st = 2;
    if (st == 0) st = 1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const ScannedLine& S = scan.info[i];
    LineAnchors& A = anchors.lines[i];
    if (A.table_key >= 0 && (scan.brackets[S.bracket] & kBracketCall) != 0 &&
        state[S.bracket] != 1) {
      A.table_key = -1;
      A.table_gap = kNoGap;
      A.cells = 0;
    }
  }
}

void find_anchors(const LineScan& scan, KindSet kinds, bool protect, Anchors& anchors) {
  const auto n = static_cast<std::uint32_t>(scan.info.size());
  anchors.lines.resize(n);
  std::uint32_t last_import = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ScannedLine& S = scan.info[i];
    if (S.statement_line == i && S.indent == 0 && S.tok_count > 0 && !S.excluded &&
        is_import(scan.text(scan.tokens(i)[0], i))) {
      last_import = i;
    }
  }
  Finder finder(scan, kinds, protect, last_import, anchors);
  for (std::uint32_t i = 0; i < n; ++i) finder.find_anchors(i);
  keep_call_tables(scan, anchors);
  const auto note = [&](Kind kind, std::uint32_t i) {
    if ((kinds & kind_bit(kind)) != 0)
      anchors.with_gap[static_cast<std::size_t>(kind)].push_back(i);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const LineAnchors& A = anchors.lines[i];
    if (A.main_gap != kNoGap) note(A.kind, i);
    if (A.default_gap != kNoGap) note(Kind::Default, i);
    if (A.table_key >= 0) note(Kind::Table, i);
    if (A.comment_gap != kNoGap) note(Kind::Comment, i);
  }
}

Kind wrapped_statement_kind(const LineScan& scan, std::uint32_t i) {
  const ScannedLine& S = scan.info[i];
  const LineFacts& f = scan.facts[i];
  if (S.statement || S.excluded || S.tok_count < 2 || S.statement_line != i || f.continued ||
      f.depth_before != 0) {
    return Kind::None;
  }
  const Tok* t = scan.tokens(i);
  const std::string_view first = scan.text(t[0], i);
  if (PythonLineTokenizer::is_keyword(first) || first == "@") return Kind::None;
  for (std::uint32_t k = 1; k < S.tok_count; ++k) {
    if (t[k].depth != 0) continue;
    const std::string_view s = scan.text(t[k], i);
    if (s == "lambda") break;
    if (s == ":") return Kind::Annotation;
    if (is_assignment_operator(s)) return Kind::Assignment;
  }
  return Kind::None;
}

}  // namespace marlet
