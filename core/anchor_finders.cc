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

class Finder {
 public:
  Finder(const LineScan& scan, KindSet kinds, Anchors& anchors)
      : s_(scan), a_(anchors), defaults_((kinds & kind_bit(Kind::Default)) != 0) {}

  void find_anchors(std::uint32_t i);

 private:
  std::uint32_t add_gap(std::uint32_t i, std::uint32_t begin, std::uint32_t end,
                        std::uint32_t minimal);
  void find_table(std::uint32_t i, std::uint32_t from, std::uint32_t to);
  void find_default(std::uint32_t i, std::uint32_t from, std::uint32_t to, std::int32_t depth);

  const LineScan& s_;
  Anchors& a_;
  const bool defaults_;  // the `=` after an annotation's type is looked for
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
    if (S.comment >= 0) {
      A.comment_gap = add_gap(i, S.code_end, static_cast<std::uint32_t>(S.comment), 1);
    }
    A.gap_count = static_cast<std::uint32_t>(a_.gaps.size()) - A.gap_begin;
    return;
  }
  const Tok* t = s_.tokens(i);
  const std::uint32_t n = S.tok_count;
  const auto at = [&](std::uint32_t k) { return s_.text(t[k], i); };
  if (S.statement && !S.header && !PythonLineTokenizer::is_keyword(at(0))) {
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
        if (s == "=" || s == "lambda" || s == "**") break;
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
  if (S.comment >= 0 && n > 0) {
    A.comment_gap = add_gap(i, S.code_end, static_cast<std::uint32_t>(S.comment), 1);
  }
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
  const auto found = keys_.emplace(key_, static_cast<std::int32_t>(keys_.size())).first;
  A.table_key = found->second;
  A.table_gap = first_gap;
  A.cells = static_cast<std::uint32_t>(commas.size() + 1);
}

}  // namespace

void find_anchors(const LineScan& scan, KindSet kinds, Anchors& anchors) {
  const auto n = static_cast<std::uint32_t>(scan.info.size());
  anchors.lines.resize(n);
  Finder finder(scan, kinds, anchors);
  const auto note = [&](Kind kind, std::uint32_t i) {
    if ((kinds & kind_bit(kind)) != 0) anchors.with_gap[static_cast<std::size_t>(kind)].push_back(i);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    finder.find_anchors(i);
    const LineAnchors& A = anchors.lines[i];
    if (A.main_gap != kNoGap) note(A.kind, i);
    if (A.default_gap != kNoGap) note(Kind::Default, i);
    if (A.table_key >= 0) note(Kind::Table, i);
    if (A.comment_gap != kNoGap) note(Kind::Comment, i);
  }
}

}  // namespace marlet
