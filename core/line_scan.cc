// The line facts of the anchors layout: tokens, bracket depth, one-line statements and
// elements, directives and leads, read line after line with the state carried between them;
// a line that an earlier scan read in the same state is taken over from that scan.

#include "line_scan.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_classes.h"
#include "display_width.h"
#include "fences.h"
#include "python_lexer.h"
#include "python_line_tokenizer.h"
#include "token_check.h"

namespace marlet {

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

bool is_name(std::string_view t) noexcept {
  if (t.empty() || !is_word_start_byte(static_cast<unsigned char>(t[0]))) return false;
  for (const char c : t) {
    if (!is_word_byte(static_cast<unsigned char>(c))) return false;
  }
  return !PythonLineTokenizer::is_keyword(t);
}

namespace {

// True when `next`, the token after a statement's first word `case`, starts a pattern: a
// name, a literal, a group or sequence, a mapping, a negative number or a star. A `[` right
// after the word (no space between) is taken for a subscript, `case[i]: int`, as Black writes
// one; a pattern it writes `case [x, y]:`.
bool starts_pattern(std::string_view next, bool spaced) noexcept {
  if (next.empty()) return false;
  const auto c = static_cast<unsigned char>(next[0]);
  if (is_word_byte(c) || is_quote(c)) return true;
  if (c == '[') return spaced;
  return next == "(" || next == "{" || next == "-" || next == "*" ||
         (c == '.' && next.size() > 1 && is_digit(static_cast<unsigned char>(next[1])));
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

class Scanner {
 public:
  Scanner(LineScan& scan, const ScanMemo* before, ScanMemo* keep)
      : s_(scan), before_(before), keep_(keep) {}

  void scan();
  // The facts and tokens of every line alone (scan_facts_and_tokens).
  void scan_facts_and_tokens();

 private:
  // Reads line i: with kAll, everything the anchors layout reads; otherwise only the line's
  // facts and tokens, and the state that they depend on.
  template <bool kAll = true>
  void scan_line(std::uint32_t i);
  bool string_reads_alike(std::uint32_t last, std::size_t close) const;
  ScanMemo::Start state() const;
  bool in_state(const ScanMemo::Start& start) const;
  void enter(const ScanMemo::Start& start);
  void take_over(std::uint32_t first, std::uint32_t end);

  LineScan& s_;
  const ScanMemo* before_;
  ScanMemo* keep_;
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
  bool starts_element_ = false;       // the last code line ended at a comma or an opener
  bool statement_is_def_ = false;     // the statement being read is a definition
  bool unsure_ = false;               // the line tokenizer may have lost track of strings
  std::uint32_t string_line_ = 0;     // the line where the string open at a line end starts
  std::uint32_t string_at_ = 0;       // where, in that line, its prefix starts
  bool field_over_lines_ = false;     // a replacement field of it goes on over a line end
  std::uint32_t statement_line_ = 0;  // the first line of that statement
  std::vector<std::string_view> scratch_;
};

void Scanner::scan() {
  // Room for every token at once: a token and the white space after it take two bytes or
  // more, with few exceptions (`f(a,b)`), and the store grows when they are many.
  std::size_t bytes = 0;
  for (std::string_view line : s_.lines) bytes += line.size();
  s_.toks.reserve(bytes / 2 + 16);
  const auto n = static_cast<std::uint32_t>(s_.info.size());
  if (keep_ != nullptr) {
    keep_->starts.clear();
    keep_->starts.reserve(n + 1);
    keep_->links.resize(1);
    for (std::uint32_t i = 0; i < n; ++i) {
      keep_->starts.push_back(state());
      scan_line(i);
    }
    keep_->starts.push_back(state());
    keep_->lines = s_.lines;
    keep_->info = s_.info;
    keep_->facts = s_.facts;
    keep_->toks = s_.toks;
    keep_->brackets = s_.brackets;
    return;
  }
  if (before_ == nullptr) {
    for (std::uint32_t i = 0; i < n; ++i) scan_line(i);
    return;
  }
  // A line is taken over while the scan stands where the earlier one stood: in the state it
  // was in at that line's start, on the same text. The state is that of the earlier scan
  // (`live` false) until a line has to be read anew; then it is the scanner's own, until it
  // is again one the earlier scan was in.
  const ScanMemo& b = *before_;
  const auto known = static_cast<std::uint32_t>(b.lines.size());
  bool same = true;  // the scan stands where the earlier one stood at line i
  bool live = true;  // the scanner's own state is the one at line i
  for (std::uint32_t i = 0; i < n;) {
    std::uint32_t end = i;  // lines i..end-1 are taken over
    while (same && end < n && end < known && b.starts[end].plain && b.starts[end + 1].plain &&
           s_.lines[end] == b.lines[end]) {
      ++end;
    }
    if (end > i) {
      take_over(i, end);
      live = false;
      i = end;
      continue;
    }
    if (!live) enter(b.starts[i]);  // a plain state: every line taken over ends in one
    scan_line(i);
    live = true;
    same = i + 1 <= known && in_state(b.starts[i + 1]);
    ++i;
  }
}

void Scanner::scan_facts_and_tokens() {
  std::size_t bytes = 0;
  for (std::string_view line : s_.lines) bytes += line.size();
  s_.toks.reserve(bytes / 2 + 16);
  const auto n = static_cast<std::uint32_t>(s_.info.size());
  for (std::uint32_t i = 0; i < n; ++i) scan_line<false>(i);
}

// The state at the start of the next line. Where no string literal with replacement fields
// is open there, where the scan last followed such a string over lines (string_line_,
// string_at_, field_over_lines_) no longer counts: the next one sets it before it is read.
ScanMemo::Start Scanner::state() const {
  ScanMemo::Start start;
  start.plain =
      !open_.is_open() || (!open_.interpolated && open_.inside.empty() && !field_over_lines_);
  start.quote = open_.quote;
  start.triple = open_.triple;
  start.raw = open_.raw;
  start.top = stack_.empty() ? 0 : stack_.back().id;
  start.depth = static_cast<std::uint32_t>(stack_.size());
  start.next_bracket = next_bracket_;
  start.statement_line = statement_line_;
  start.follows_continuation = follows_continuation_;
  start.starts_element = starts_element_;
  start.statement_is_def = statement_is_def_;
  start.unsure = unsure_;
  return start;
}

// True when the scanner is in the plain state `start` of the earlier scan, its open brackets
// those of the earlier scan.
bool Scanner::in_state(const ScanMemo::Start& start) const {
  if (!start.plain || !state().plain || start.quote != open_.quote ||
      start.triple != open_.triple || start.raw != open_.raw || start.depth != stack_.size() ||
      start.next_bracket != next_bracket_ || start.statement_line != statement_line_ ||
      start.follows_continuation != follows_continuation_ ||
      start.starts_element != starts_element_ || start.statement_is_def != statement_is_def_ ||
      start.unsure != unsure_) {
    return false;
  }
  std::uint32_t id = start.top;
  for (std::size_t k = stack_.size(); k-- > 0;) {
    const ScanMemo::Link& link = before_->links[id];
    if (stack_[k].id != id || stack_[k].c != link.c || stack_[k].def_params != link.def_params) {
      return false;
    }
    id = link.parent;
  }
  return true;
}

// Takes up the plain state `start` of the earlier scan.
void Scanner::enter(const ScanMemo::Start& start) {
  stack_.resize(start.depth);
  std::uint32_t id = start.top;
  for (std::size_t k = start.depth; k-- > 0;) {
    const ScanMemo::Link& link = before_->links[id];
    stack_[k] = {link.c, id, link.def_params};
    id = link.parent;
  }
  next_bracket_ = start.next_bracket;
  open_ = OpenString{};
  open_.quote = start.quote;
  open_.triple = start.triple;
  open_.raw = start.raw;
  field_over_lines_ = false;
  statement_line_ = start.statement_line;
  follows_continuation_ = start.follows_continuation;
  starts_element_ = start.starts_element;
  statement_is_def_ = start.statement_is_def;
  unsure_ = start.unsure;
}

// Lines first..end-1 as the earlier scan read them: their facts, their tokens, the brackets
// they open.
void Scanner::take_over(std::uint32_t first, std::uint32_t end) {
  const ScanMemo& b = *before_;
  // The lines' tokens follow each other in both stores: one shift places them all.
  const std::uint32_t from = b.info[first].tok_begin;
  const std::uint32_t to =
      end < b.info.size() ? b.info[end].tok_begin : static_cast<std::uint32_t>(b.toks.size());
  const auto at = static_cast<std::uint32_t>(s_.toks.size());
  for (std::uint32_t i = first; i < end; ++i) {
    s_.info[i] = b.info[i];
    s_.info[i].tok_begin = b.info[i].tok_begin - from + at;
    s_.facts[i] = b.facts[i];
    s_.any_directive = s_.any_directive || b.facts[i].directive;
  }
  s_.toks.insert(s_.toks.end(), b.toks.begin() + from, b.toks.begin() + to);
  s_.brackets.insert(s_.brackets.end(), b.brackets.begin() + b.starts[first].next_bracket,
                     b.brackets.begin() + b.starts[end].next_bracket);
}

template <bool kAll>
void Scanner::scan_line(std::uint32_t i) {
  const std::string_view line = s_.lines[i];
  ScannedLine& L = s_.info[i];
  LineFacts& f = s_.facts[i];
  const auto depth_before = static_cast<std::int32_t>(stack_.size());
  f.depth_before = f.depth_after = depth_before;
  f.continued = open_.is_open() || follows_continuation_;
  L.width = static_cast<std::uint32_t>(line.size());
  if (kAll) {
    L.ascii = is_ascii(line);
    if (!L.ascii) L.width = static_cast<std::uint32_t>(display_width(line));
  }
  L.tok_begin = static_cast<std::uint32_t>(s_.toks.size());
  std::size_t from = 0;
  const bool starts_in_string = open_.is_open();
  if (unsure_) L.excluded = f.unsure = true;
  if (starts_in_string) {
    OpenString left;
    const std::size_t close = find_string_close(line, 0, open_, &left);
    if (close == std::string_view::npos) {
      // A string that "ends" unterminated inside a line that started in it: the line
      // tokenizer has lost track of what Python reads.
      if (!left.is_open()) unsure_ = true;
      if (left.interpolated && !left.inside.empty()) field_over_lines_ = true;
      open_ = std::move(left);
      f.continues = open_.is_open();
      follows_continuation_ = false;
      starts_element_ = false;
      L.excluded = true;
      return;
    }
    // A replacement field went on over lines: what Python reads there differs between versions
    // (comments and nested quotes in fields, 3.12+), and the line tokenizer follows one
    // reading only. Where the string ends as both readings end it, the layout goes on.
    if (kAll && field_over_lines_ && !string_reads_alike(i, close)) unsure_ = true;
    field_over_lines_ = false;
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
    if (is_directive_comment(scratch_.back())) f.directive = s_.any_directive = true;
    if (count == 1 && !starts_in_string) f.comment_only = true;
  }
  if (!continued && depth_before == 0 && count > 0) f.lead = lead_of(scratch_.data(), count);
  if (L.comment >= 0) --count;
  if (kAll && !continued && depth_before == 0 && count > 0) {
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
    s_.toks.push_back({static_cast<std::uint32_t>(t.data() - line.data()),
                       static_cast<std::uint32_t>(t.data() - line.data() + t.size()), depth});
    if (!kAll) {
      if (is_opener(t)) {
        stack_.push_back({t[0], 0, false});
      } else if (is_closer(t)) {
        if (!stack_.empty()) stack_.pop_back();
      } else if (t == ":" && depth == 0) {
        f.colon_at_depth0 = true;
      }
    } else if (is_opener(t)) {
      const bool params = t[0] == '(' && depth == 0 && statement_is_def_ && k > 0 &&
                          (is_name(scratch_[k - 1]) || scratch_[k - 1] == "]");
      const bool call = k > 0 && (is_name(scratch_[k - 1]) || is_closer(scratch_[k - 1]));
      s_.brackets.push_back(call ? kBracketCall : 0);
      if (keep_ != nullptr) {
        keep_->links.push_back({stack_.empty() ? 0 : stack_.back().id, t[0], params});
      }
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
  if (count > 0) L.code_end = s_.toks.back().end;
  f.depth_after = static_cast<std::int32_t>(stack_.size());
  f.continues = end.continues || end.open.is_open();
  if (end.open.is_open()) {
    // The literal that goes on is the line's last token.
    string_line_ = i;
    string_at_ = static_cast<std::uint32_t>(scratch_.back().data() - line.data());
    field_over_lines_ = end.open.interpolated && !end.open.inside.empty();
  }
  if (end.open.is_open() || open_.is_open()) open_ = std::move(end.open);
  follows_continuation_ = end.continues;
  if (!kAll) return;

  if (!continued && depth_before == 0 && count > 0) {
    const std::string_view first = scratch_[0];
    // `match` and `case` are names too (`match = re.match(...)`): a header ends in its colon,
    // or, for a one-line `case P: body`, has a pattern after the word and a colon.
    L.header = leads_header(first) ||
               ((first == "match" || first == "case") && scratch_[count - 1] == ":") ||
               (first == "case" && count > 1 && f.colon_at_depth0 &&
                starts_pattern(scratch_[1], scratch_[1].data() > first.data() + first.size()));
  }
  const bool whole_line = !continued && !f.continues && count > 0;
  if (whole_line && depth_before == 0 && f.depth_after == 0) {
    L.statement = true;
  } else if (whole_line && depth_before > 0 && starts_element_) {
    const Tok* t = s_.toks.data() + L.tok_begin;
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
    const auto depth_of_last = s_.toks.back().depth;
    const bool opens = is_opener(last) && depth_of_last + 1 == f.depth_after;
    if (opens) s_.brackets[stack_.back().id] |= kBracketOpensLine;
    starts_element_ = !stack_.empty() && ((last == "," && depth_of_last == f.depth_after) || opens);
  } else if (continued) {
    starts_element_ = false;
  }
}

// True when the string literal that starts at string_line_ and that the line tokenizer closes
// on line `last` just before byte `close` ends there as Python 3.15 reads it, and there or
// nowhere as Python 3.10 and 3.11 read it: their f-strings end at the first closing quotes,
// whatever the fields hold, and a text that does not lex so is no code of theirs. Then no
// reading of the lines after it differs, however the fields in between are read.
bool Scanner::string_reads_alike(std::uint32_t last, std::size_t close) const {
  std::string text(s_.lines[string_line_].substr(string_at_));
  for (std::uint32_t k = string_line_ + 1; k <= last; ++k) {
    text += '\n';
    text.append(s_.lines[k]);
  }
  const std::size_t expected = text.size() - s_.lines[last].size() + close;
  const auto end_by = [&](PythonVersion version) {
    PythonLexer lexer(text, version);
    LexToken token = lexer.next();
    if (token.kind == LexKind::Indent) token = lexer.next();
    if (token.kind == LexKind::Name) token = lexer.next();  // t"...": a name, then a string
    if (token.kind == LexKind::Unknown) return std::string_view::npos;
    if (token.kind != LexKind::String) return std::size_t{0};
    return static_cast<std::size_t>(token.text.data() + token.text.size() - text.data());
  };
  if (end_by(kNewestKnownVersion) != expected) return false;
  const std::size_t before_3_12 = end_by(PythonVersion{3, 10});
  return before_3_12 == expected || before_3_12 == std::string_view::npos;
}

}  // namespace

void scan_lines(LineScan& scan, const ScanMemo* before, ScanMemo* keep) {
  const std::size_t n = scan.lines.size();
  scan.info.resize(n);
  scan.facts.resize(n);
  Scanner(scan, before, keep).scan();
}

void scan_facts_and_tokens(LineScan& scan) {
  const std::size_t n = scan.lines.size();
  scan.info.resize(n);
  scan.facts.resize(n);
  Scanner(scan, nullptr, nullptr).scan_facts_and_tokens();
}

std::vector<LineFacts> scan_facts(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> bare(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) bare[i] = without_final_cr(lines[i]);
  std::vector<LineFacts> facts;
  LineScan scan(bare, facts);
  scan_facts_and_tokens(scan);
  return facts;
}

void keep_lines(LineScan& scan, const std::vector<std::uint8_t>& keep, LineScan& kept) {
  const std::size_t n = scan.info.size();
  std::vector<std::uint32_t> position(n, 0);  // each kept line's index among the kept ones
  kept.lines.clear();
  kept.facts.clear();
  kept.info.clear();
  kept.any_directive = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    position[i] = static_cast<std::uint32_t>(kept.info.size());
    kept.lines.push_back(scan.lines[i]);
    kept.facts.push_back(scan.facts[i]);
    kept.info.push_back(scan.info[i]);
    kept.any_directive = kept.any_directive || scan.facts[i].directive;
  }
  // A statement's first line holds code: it is kept.
  for (ScannedLine& L : kept.info) L.statement_line = position[L.statement_line];
  kept.toks = std::move(scan.toks);
  kept.brackets = std::move(scan.brackets);
}

void copy_scan(const LineScan& from, LineScan& to) {
  to.facts = from.facts;
  to.info = from.info;
  to.toks = from.toks;
  to.brackets = from.brackets;
  to.any_directive = from.any_directive;
}

void exclude_user_regions(LineScan& scan, bool own_apart) {
  const std::vector<std::uint8_t> regions = user_regions(scan.facts, scan.lines, own_apart);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i]) scan.info[i].excluded = true;
  }
}

}  // namespace marlet
