// Fence placement: which lines form statements, and the region of whole statements that
// protects a run. Black and Ruff honour fmt: off / fmt: on only between statements, and not in
// front of a clause that continues a compound statement (elif, else, except, finally, case), so
// a region holding such a clause, a statement at another indent, or a directive of the user's
// is refused, and so is one whose closing fence would stand right above a statement with a
// user's `# fmt: skip` (Ruff ignores that skip). marlet's own fence lines (comment lines between
// statements, never lines of a string) are told apart from a user's so that a later run can
// take them away and place them anew. The user's regions are read as Black and Ruff read them.

#include "fences.h"

#include <algorithm>
#include <cstddef>

#include "line_scan.h"

namespace marlet {

Statements::Statements(const std::vector<LineFacts>& facts,
                       const std::vector<std::string_view>& lines)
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
    unclosed_ = open;
  }
}

bool Statements::region_for(std::uint32_t first, std::uint32_t last, Region& region) const {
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
  // Behind a statement that the text never ends (a bracket or a string left open), a closing
  // fence would stand inside it, where neither formatter reads it, nor marlet as its own.
  if (unclosed_ != kNone && e >= unclosed_) return false;
  // Ruff does not honour a `# fmt: skip` on the statement right after a `# fmt: on` (comment
  // lines between do not count, a blank line does), so no region ends right above one.
  std::uint32_t below = e + 1;
  while (below < n && standalone_[below] && facts_[below].lead == LineLead::Comment) ++below;
  if (below < n && !standalone_[below]) {
    for (std::uint32_t j = start_[below]; j <= end_[below]; ++j) {
      if (facts_[j].directive) return false;
    }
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
  // A doc comment (`#:`) belongs to the statement below it: no fence comes between them.
  if (top == s) {
    while (top > 0 && standalone_[top - 1] && facts_[top - 1].lead == LineLead::Comment &&
           indent_of(lines_[top - 1]) == indent &&
           lines_[top - 1].substr(indent.size(), 2) == "#:") {
      --top;
    }
  }
  region = {top, e, s};
  return true;
}

bool is_own_fence(std::string_view line, bool off) noexcept {
  const std::string_view content = line.substr(indent_length(line));
  return content == (off ? kFenceOff : kFenceOn);
}

namespace {

// marlet's own fence lines among the lines that `comment` marks.
std::vector<std::uint8_t> own_fence_pairs(const std::vector<std::string_view>& lines,
                                          const std::vector<std::uint8_t>& comment,
                                          const std::vector<std::uint8_t>* outside) {
  const std::size_t n = lines.size();
  std::vector<std::uint8_t> own(n, 0);
  std::size_t open = n;  // the fence-off line waiting for its fence-on
  for (std::size_t i = 0; i < n; ++i) {
    if (!comment[i]) continue;
    if (is_own_fence(lines[i], true)) {
      open = i;
    } else if (open != n && is_own_fence(lines[i], false) &&
               indent_of(lines[i]) == indent_of(lines[open])) {
      const bool touches = outside == nullptr ||
                           std::find(outside->begin() + static_cast<std::ptrdiff_t>(open),
                                     outside->begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     0) != outside->begin() + static_cast<std::ptrdiff_t>(i) + 1;
      if (touches) own[open] = own[i] = 1;
      open = n;
    }
  }
  return own;
}

// True when some line reads as a fence-off line; most texts hold none.
bool any_fence_off(const std::vector<std::string_view>& lines) noexcept {
  return std::any_of(lines.begin(), lines.end(),
                     [](std::string_view line) { return is_own_fence(line, true); });
}

}  // namespace

std::vector<std::uint8_t> own_fence_lines(const std::vector<std::string_view>& lines,
                                          const std::vector<std::uint8_t>* outside,
                                          LineScan* scan) {
  if (!any_fence_off(lines)) return std::vector<std::uint8_t>(lines.size(), 0);
  std::vector<std::uint8_t> comment(lines.size(), 0);
  if (scan != nullptr) {
    scan->lines.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) scan->lines[i] = without_final_cr(lines[i]);
    scan_lines(*scan);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      comment[i] = is_statement_comment(scan->facts[i]) ? 1 : 0;
    }
    return own_fence_pairs(lines, comment, outside);
  }
  // Lines below the last fence-on line need no reading.
  std::size_t count = lines.size();
  while (count > 0 && !is_own_fence(lines[count - 1], false)) --count;
  const std::vector<LineFacts> facts = scan_facts(std::vector<std::string_view>(
      lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)));
  for (std::size_t i = 0; i < count; ++i) comment[i] = is_statement_comment(facts[i]) ? 1 : 0;
  return own_fence_pairs(lines, comment, outside);
}

namespace {

// Which way a comment turns formatting.
enum class Turn : std::uint8_t { None, Off, On };

std::string_view strip_spaces(std::string_view s) noexcept {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return rtrim(s);
}

// A directive without its "# ", as both formatters spell it.
Turn bare_turn(std::string_view s) noexcept {
  if (s == "fmt: off" || s == "fmt:off" || s == "yapf: disable") return Turn::Off;
  if (s == "fmt: on" || s == "fmt:on" || s == "yapf: enable") return Turn::On;
  return Turn::None;
}

// Black: the comment itself, each part of it after a "# ", or each part between semicolons of
// the comment without the '#' and ' ' at its ends, is the directive.
bool black_turns(std::string_view comment, Turn turn) noexcept {
  comment = rtrim(comment);
  if (comment.substr(0, 2) == "# " && bare_turn(comment.substr(2)) == turn) return true;
  for (std::size_t at = comment.find("# "); at != std::string_view::npos;) {
    const std::size_t next = comment.find("# ", at + 2);
    const std::size_t end = next == std::string_view::npos ? comment.size() : next;
    if (bare_turn(strip_spaces(comment.substr(at + 2, end - at - 2))) == turn) return true;
    at = next;
  }
  std::string_view core = comment;
  while (!core.empty() && (core.front() == '#' || core.front() == ' ')) core.remove_prefix(1);
  while (!core.empty() && (core.back() == '#' || core.back() == ' ')) core.remove_suffix(1);
  for (std::size_t from = 0;;) {
    const std::size_t semicolon = core.find(';', from);
    const std::size_t end = semicolon == std::string_view::npos ? core.size() : semicolon;
    if (bare_turn(strip_spaces(core.substr(from, end - from))) == turn) return true;
    if (semicolon == std::string_view::npos) return false;
    from = semicolon + 1;
  }
}

// Ruff: '#', the directive's word and its command, with any white space around and between
// them and nothing else.
Turn ruff_turn(std::string_view comment) noexcept {
  if (!comment.empty() && comment.front() == '#') comment.remove_prefix(1);
  comment = strip_spaces(comment);
  std::string_view command;
  bool fmt = false;
  if (comment.substr(0, 4) == "fmt:") {
    command = strip_spaces(comment.substr(4));
    fmt = true;
  } else if (comment.substr(0, 5) == "yapf:") {
    command = strip_spaces(comment.substr(5));
  } else {
    return Turn::None;
  }
  if (command == (fmt ? "off" : "disable")) return Turn::Off;
  if (command == (fmt ? "on" : "enable")) return Turn::On;
  return Turn::None;
}

}  // namespace

std::vector<std::uint8_t> user_regions(const std::vector<LineFacts>& facts,
                                       const std::vector<std::string_view>& lines, bool own_apart) {
  const std::size_t n = facts.size();
  std::vector<std::uint8_t> in(n, 0);
  std::vector<std::uint8_t> own;
  if (own_apart && any_fence_off(lines)) {
    std::vector<std::uint8_t> comment(n, 0);
    for (std::size_t i = 0; i < n; ++i) comment[i] = is_statement_comment(facts[i]) ? 1 : 0;
    own = own_fence_pairs(lines, comment, nullptr);
  }
  const auto starts_statement = [&](std::size_t i) {
    const LineFacts& f = facts[i];
    // A page break alone on its line is white space to Python.
    return !f.continued && f.depth_before == 0 && f.lead != LineLead::Blank &&
           f.lead != LineLead::Comment && !strip_spaces(lines[i]).empty();
  };
  // The indent of the statement after each line (0 after the last).
  std::vector<std::size_t> next_indent(n, 0);
  std::size_t next = 0;
  for (std::size_t i = n; i-- > 0;) {
    next_indent[i] = next;
    if (starts_statement(i)) next = indent_length(lines[i]);
  }
  // Black's reading and Ruff's, each with the indent of the block its region lies in.
  struct Reading {
    bool open = false;
    std::size_t level = 0;
  };
  Reading readings[2];
  std::vector<std::size_t> blocks;  // the indents of the blocks open, innermost last
  const auto any_open = [&] { return readings[0].open || readings[1].open; };
  for (std::size_t i = 0; i < n; ++i) {
    const LineFacts& f = facts[i];
    if (starts_statement(i)) {
      const std::size_t indent = indent_length(lines[i]);
      while (!blocks.empty() && blocks.back() > indent) blocks.pop_back();
      if (blocks.empty() || blocks.back() < indent) blocks.push_back(indent);
      for (Reading& r : readings) r.open = r.open && indent >= r.level;
      in[i] = any_open();
      continue;
    }
    const std::string_view content = rtrim(lines[i].substr(indent_length(lines[i])));
    if (!is_statement_comment(f) || !is_directive_comment(content) || (!own.empty() && own[i])) {
      in[i] = any_open();
      continue;
    }
    // The block a comment line belongs to: the next statement's, unless that one is further
    // out; then the innermost block that the comment's own column still reaches.
    const std::size_t column = indent_length(lines[i]);
    const std::size_t top = blocks.empty() ? 0 : blocks.back();
    std::size_t level = next_indent[i];
    if (level < top) {
      if (column >= top) {
        level = top;
      } else {
        for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
          if (*b <= column) {
            level = std::max(level, *b);
            break;
          }
        }
      }
    }
    const bool was_open = any_open();
    const Turn ruff = ruff_turn(content);
    const bool off[2] = {black_turns(content, Turn::Off), ruff == Turn::Off};
    const bool on[2] = {black_turns(content, Turn::On), ruff == Turn::On};
    for (int k = 0; k < 2; ++k) {
      Reading& r = readings[k];
      if (!r.open && off[k]) {
        r.open = true;
        r.level = level;
      } else if (r.open && on[k] && level == r.level) {
        r.open = false;
      }
    }
    in[i] = was_open || any_open();
  }
  return in;
}

}  // namespace marlet
