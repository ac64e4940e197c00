// The whole-text lexer: CPython's tokenizer rules for names, numbers, strings, operators,
// indentation and line joining, each written after the tokenizer's own decisions so that two
// texts split into the same tokens here exactly when they do there.

#include "python_lexer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "byte_classes.h"
#include "operators.h"

namespace marlet {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Python's tokenizer refuses deeper bracket and f-string nesting.
constexpr std::size_t kMaxBrackets = 200;
constexpr int kMaxFStringDepth = 150;
constexpr std::size_t kMaxIndents = 100;

inline bool is_hex(unsigned char c) noexcept {
  return is_digit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}

// White space between tokens and in indentation: space, tab and form feed.
inline bool is_inline_space(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\f';
}

// The end of the spaces from `i` on in `s`, eight at a time.
inline std::size_t spaces_end(std::string_view s, std::size_t i) noexcept {
  while (i + 8 <= s.size() && std::memcmp(s.data() + i, "        ", 8) == 0) i += 8;
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// Digits with single underscores between them, from `i`, which must hold a digit; returns the
// end, or npos when an underscore is not followed by a digit.
template <typename IsDigit>
std::size_t digits_end(std::string_view s, std::size_t i, IsDigit is_valid) {
  const std::size_t n = s.size();
  for (;;) {
    while (i < n && is_valid(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || s[i] != '_') return i;
    ++i;
    if (i >= n || !is_valid(static_cast<unsigned char>(s[i]))) return npos;
  }
}

std::size_t decimal_end(std::string_view s, std::size_t i) {
  return digits_end(s, i, [](unsigned char c) { return is_digit(c); });
}

}  // namespace

PythonLexer::PythonLexer(std::string_view text, PythonVersion version) : s_(text) {
  const bool supported =
      version.major == 3 && version.minor >= 10 && version.minor <= kNewestKnownVersion.minor;
  rules_ = rules_for(version);
  // A NUL byte, or a carriage return that does not start "\r\n" (Python reads a lone one as a
  // line end, the line splitting of the formatter does not), is not modelled.
  bool plain = supported && std::memchr(text.data(), '\0', text.size()) == nullptr;
  for (std::size_t i = 0; plain && i < text.size(); ++i) {
    const void* cr = std::memchr(text.data() + i, '\r', text.size() - i);
    if (cr == nullptr) break;
    i = static_cast<const char*>(cr) - text.data();
    plain = i + 1 < text.size() && text[i + 1] == '\n';
  }
  if (!plain) unknown();
}

PythonLexer::PythonLexer(std::string_view text, StringRules rules, std::size_t position,
                         const Column* indents, std::size_t indent_count)
    : s_(text), p_(position), rules_(rules), indents_(indents, indents + indent_count) {}

LexToken PythonLexer::unknown() {
  stopped_ = true;
  last_ = {LexKind::Unknown, {}};
  return last_;
}

LexToken PythonLexer::next() {
  if (stopped_) return last_;
  const std::size_t n = s_.size();
  for (;;) {
    if (at_line_start_) {
      at_line_start_ = false;
      const std::size_t start = p_;
      p_ = spaces_end(s_, p_);
      while (p_ < n && is_inline_space(static_cast<unsigned char>(s_[p_]))) ++p_;
      if (p_ < n && s_[p_] == '#') {
        const void* eol = std::memchr(s_.data() + p_, '\n', n - p_);
        p_ = eol == nullptr ? n : static_cast<const char*>(eol) - s_.data();
      }
      if (p_ < n && s_[p_] == '\r') ++p_;  // always "\r\n", see the constructor
      if (p_ < n && s_[p_] == '\n') {      // a blank or comment-only line
        ++p_;
        at_line_start_ = true;
        continue;
      }
      if (p_ >= n) continue;
      // A line that starts by joining the next one: its indentation is not modelled, but
      // within brackets it has none.
      if (s_[p_] == '\\' && brackets_.empty()) return unknown();
      if (brackets_.empty()) {
        const std::string_view indent(s_.data() + start, p_ - start);
        if (!indentation_is_consistent(indent)) return unknown();
        return {LexKind::Indent, indent};
      }
    }
    while (p_ < n && is_inline_space(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (p_ >= n) {
      if (!brackets_.empty()) return unknown();
      stopped_ = true;
      last_ = {LexKind::End, {}};
      if (line_has_tokens_) {  // the last line has no line end: Python supplies one
        line_has_tokens_ = false;
        return {LexKind::Newline, {}};
      }
      return last_;
    }
    const unsigned char c = static_cast<unsigned char>(s_[p_]);
    switch (c) {
      case '#': {
        const void* eol = std::memchr(s_.data() + p_, '\n', n - p_);
        p_ = eol == nullptr ? n : static_cast<const char*>(eol) - s_.data();
        if (p_ > 0 && s_[p_ - 1] == '\r') --p_;
        continue;
      }
      case '\r':
      case '\n':
        p_ += c == '\r' ? 2 : 1;
        at_line_start_ = true;
        if (brackets_.empty() && line_has_tokens_) {
          line_has_tokens_ = false;
          return {LexKind::Newline, {}};
        }
        continue;
      case '\\':
        if (p_ + 1 < n && s_[p_ + 1] == '\n') {
          p_ += 2;
        } else if (p_ + 2 < n && s_[p_ + 1] == '\r') {
          p_ += 3;
        } else {
          return unknown();  // a backslash that joins no line, or one at the very end
        }
        if (p_ >= n) return unknown();
        continue;
      case '\'':
      case '"':
        return string(p_);
      default:
        break;
    }
    if (is_word_start_byte(c)) return name_or_string();
    if (is_digit(c) ||
        (c == '.' && p_ + 1 < n && is_digit(static_cast<unsigned char>(s_[p_ + 1])))) {
      return number();
    }
    return operator_or_bracket();
  }
}

bool PythonLexer::indentation_is_consistent(std::string_view indent) {
  // Columns with tabs to multiples of 8, and with tabs as one column: an indent must compare
  // the same way under both, as Python requires; a form feed starts the count again.
  Column column{0, 0};
  const std::size_t spaces = spaces_end(indent, 0);  // most indents are spaces alone
  column = {static_cast<int>(spaces), static_cast<int>(spaces)};
  for (const char c : indent.substr(spaces)) {
    if (c == ' ') {
      ++column.tab8;
      ++column.tab1;
    } else if (c == '\t') {
      column.tab8 = (column.tab8 / 8 + 1) * 8;
      ++column.tab1;
    } else {
      column = {0, 0};
    }
  }
  const Column top = indents_.back();
  if (column.tab8 > top.tab8) {
    if (indents_.size() >= kMaxIndents || column.tab1 <= top.tab1) return false;
    indents_.push_back(column);
    ++indent_changes_;
    return true;
  }
  while (indents_.size() > 1 && column.tab8 < indents_.back().tab8) {
    indents_.pop_back();
    ++indent_changes_;
  }
  return column.tab8 == indents_.back().tab8 && column.tab1 == indents_.back().tab1;
}

LexToken PythonLexer::name_or_string() {
  const std::size_t n = s_.size();
  std::size_t e = p_ + 1;
  while (e < n && is_word_byte(static_cast<unsigned char>(s_[e]))) ++e;
  if (e < n && is_quote(static_cast<unsigned char>(s_[e]))) {
    const std::string_view word(s_.data() + p_, e - p_);
    if (is_prefix(word, rules_)) return string(e);
    if (is_string_prefix(word)) newer_reads_differently_ = true;  // a template string in 3.14
  }
  return token(LexKind::Name, e);
}

LexToken PythonLexer::number() {
  const std::string_view s = s_;
  const std::size_t n = s.size();
  const auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(s[i]) : 0; };
  std::size_t i = p_;
  bool fraction = false;
  if (at(i) == '.') {
    fraction = true;
  } else if (at(i) == '0') {
    const unsigned char kind = at(i + 1) | 0x20;
    if (kind == 'x' || kind == 'o' || kind == 'b') {
      i += 2;
      if (at(i) == '_') ++i;
      const auto valid = [kind](unsigned char d) {
        return kind == 'x' ? is_hex(d) : kind == 'o' ? d >= '0' && d <= '7' : d == '0' || d == '1';
      };
      if (!valid(at(i))) return unknown();
      i = digits_end(s, i, valid);
      if (i == npos || is_word_byte(at(i))) return unknown();
      return token(LexKind::Number, i);
    }
    // Zeros, then maybe other digits, which only a fraction, exponent or "j" makes valid.
    i = decimal_end(s, i);
    if (i == npos) return unknown();
    const bool nonzero = s.substr(p_, i - p_).find_first_not_of("0_") != npos;
    const unsigned char next = at(i);
    if (nonzero && next != '.' && (next | 0x20) != 'e' && (next | 0x20) != 'j') return unknown();
  } else {
    i = decimal_end(s, i);
    if (i == npos) return unknown();
  }
  if (at(i) == '.' && !fraction) fraction = true;
  if (fraction) {
    ++i;  // the point
    if (is_digit(at(i))) {
      i = decimal_end(s, i);
      if (i == npos) return unknown();
    }
  }
  if (at(i) == 'e' || at(i) == 'E') {
    std::size_t j = i + 1;
    if (at(j) == '+' || at(j) == '-') {
      ++j;
      if (!is_digit(at(j))) return unknown();
    }
    if (is_digit(at(j))) {
      i = decimal_end(s, j);
      if (i == npos) return unknown();
    }
  }
  if (at(i) == 'j' || at(i) == 'J') ++i;
  // A number followed by a name byte ("1if", "0x1for", "1_") is read in ways that differ
  // between versions, with warnings or errors: not modelled.
  if (is_word_byte(at(i))) return unknown();
  return token(LexKind::Number, i);
}

LexToken PythonLexer::operator_or_bracket() {
  const std::size_t len = operator_length(s_, p_);
  if (len == 0) return unknown();  // "$", "?", "`", a lone "!", control bytes
  const char c = s_[p_];
  if (c == '(' || c == '[' || c == '{') {
    if (brackets_.size() >= kMaxBrackets) return unknown();
    brackets_.push_back(c);
  } else if (c == ')' || c == ']' || c == '}') {
    const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
    if (brackets_.empty() || brackets_.back() != opener) return unknown();
    brackets_.pop_back();
  }
  return token(LexKind::Operator, p_ + len);
}

LexToken PythonLexer::string(std::size_t quote_at) {
  const std::size_t end = literal_end(p_, quote_at, 0, rules_);
  if (!rules_.nested_fstrings && is_interpolated_prefix(s_.substr(p_, quote_at - p_))) {
    // An f-string that the newest rules read to another end (a nested literal with its
    // quote), or not at all.
    if (literal_end(p_, quote_at, 0, rules_for(kNewestKnownVersion)) != end) {
      newer_reads_differently_ = true;
    }
  }
  return end == npos ? unknown() : token(LexKind::String, end);
}

std::size_t PythonLexer::literal_end(std::size_t prefix_at, std::size_t quote_at, int depth,
                                     StringRules rules) const {
  const std::size_t n = s_.size();
  const std::string_view prefix(s_.data() + prefix_at, quote_at - prefix_at);
  const char q = s_[quote_at];
  const bool triple = quote_at + 2 < n && s_[quote_at + 1] == q && s_[quote_at + 2] == q;
  const std::size_t body = quote_at + (triple ? 3 : 1);
  return rules.nested_fstrings && is_interpolated_prefix(prefix)
             ? fstring_end(body, q, triple, is_raw_prefix(prefix), depth, rules)
             : plain_string_end(body, q, triple);
}

std::size_t PythonLexer::plain_string_end(std::size_t i, char q, bool triple) const {
  const std::size_t n = s_.size();
  if (triple) {
    while ((i = next_quote_or_backslash(s_, i, q)) < n) {
      if (s_[i] == '\\') {
        i += 2;  // a backslash takes the next byte along, raw or not
      } else if (i + 2 < n && s_[i + 1] == q && s_[i + 2] == q) {
        return i + 3;
      } else {
        ++i;
      }
    }
    return npos;
  }
  for (; i < n; ++i) {
    const char c = s_[i];
    if (c == '\\') {
      ++i;  // "\r\n" after a backslash is one line end
      if (i < n && s_[i] == '\r') ++i;
    } else if (c == q) {
      return i + 1;
    } else if (c == '\n') {
      return npos;
    }
  }
  return npos;
}

std::size_t PythonLexer::nested_string_end(std::size_t name_at, std::size_t quote_at,
                                           bool triple_outer, int depth, StringRules rules) const {
  const std::size_t end = literal_end(name_at, quote_at, depth + 1, rules);
  if (end == npos) return npos;
  // A literal nested in a one-line f-string that spans lines is not modelled.
  if (!triple_outer && std::memchr(s_.data() + quote_at, '\n', end - quote_at) != nullptr) {
    return npos;
  }
  return end;
}

// The f-string rules of Python 3.12 (PEP 701), which template strings (3.14) share: literal
// text, where "{{" and "}}" are braces and "{" opens a replacement field; in a field, a Python
// expression whose brackets nest, whose quotes open nested literals and which may go on over
// several lines, then an optional conversion and, after a ":" outside brackets, a format
// specifier that may hold fields of its own. The expression may hold comments and backslash
// line joins. Line breaks in the literal text or the format specifier of a one-line f-string
// are not modelled.
std::size_t PythonLexer::fstring_end(std::size_t i, char q, bool triple, bool raw, int depth,
                                     StringRules rules) const {
  if (depth > kMaxFStringDepth) return npos;
  const std::size_t n = s_.size();
  const auto at = [&](std::size_t k) { return k < n ? s_[k] : '\0'; };
  // What is open, innermost last: 'F' a field's expression, 'S' its format specifier, or a
  // bracket inside the expression. Empty: the literal text.
  std::string open;
  while (i < n) {
    const char c = s_[i];
    const char top = open.empty() ? 'L' : open.back();
    if (top == 'L' || top == 'S') {
      if (c == '\\') {
        const char next = at(i + 1);
        if (next == '\0') return npos;
        if (next == '{' || next == '}') {
          ++i;  // a backslash never takes a brace along
        } else if (!raw && next == 'N' && at(i + 2) == '{') {
          // \N{NAME}: the braces belong to the escape.
          std::size_t k = i + 3;
          while (k < n &&
                 (is_alpha(static_cast<unsigned char>(s_[k])) ||
                  is_digit(static_cast<unsigned char>(s_[k])) || s_[k] == ' ' || s_[k] == '-')) {
            ++k;
          }
          if (at(k) != '}') return npos;
          i = k + 1;
        } else if (next == '\r') {
          i += 3;
        } else {
          i += 2;
        }
      } else if (c == q && (!triple || (at(i + 1) == q && at(i + 2) == q))) {
        return top == 'L' ? i + (triple ? 3 : 1) : npos;
      } else if (c == '\n') {
        if (!triple || top == 'S') return npos;
        ++i;
      } else if (c == '{') {
        if (at(i + 1) == '{') {
          if (top == 'S') return npos;
          i += 2;
        } else {
          open.push_back('F');
          ++i;
        }
      } else if (c == '}') {
        if (top == 'L') {
          if (at(i + 1) != '}') return npos;  // a single "}" in literal text
          i += 2;
        } else {
          open.pop_back();  // the format specifier and its field
          open.pop_back();
          ++i;
        }
      } else {
        ++i;
      }
      continue;
    }
    // Inside a field's expression, or a bracket within it.
    const unsigned char u = static_cast<unsigned char>(c);
    if (is_word_byte(u)) {
      std::size_t e = i + 1;
      while (e < n && is_word_byte(static_cast<unsigned char>(s_[e]))) ++e;
      if (e < n && is_quote(static_cast<unsigned char>(s_[e]))) {
        if (!is_prefix(s_.substr(i, e - i), rules)) return npos;
        i = nested_string_end(i, e, triple, depth, rules);
        if (i == npos) return npos;
      } else {
        i = e;
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
        i = nested_string_end(i, i, triple, depth, rules);
        if (i == npos) return npos;
        continue;
      case '#': {  // a comment runs to the line end, braces and quotes and all
        const void* eol = std::memchr(s_.data() + i, '\n', n - i);
        if (eol == nullptr) return npos;
        i = static_cast<const char*>(eol) - s_.data();
        continue;
      }
      case '\\':  // a backslash joins lines and does nothing else here
        if (at(i + 1) == '\n') {
          i += 2;
        } else if (at(i + 1) == '\r' && at(i + 2) == '\n') {
          i += 3;
        } else {
          return npos;
        }
        continue;
      case '\n':  // a field's expression may span lines in any f-string
        break;
      case '(':
      case '[':
      case '{':
        if (open.size() >= kMaxBrackets) return npos;
        open.push_back(c);
        break;
      case ')':
      case ']':
        if (top != (c == ')' ? '(' : '[')) return npos;
        open.pop_back();
        break;
      case '}':
        if (top != '{' && top != 'F') return npos;
        open.pop_back();  // a brace of the expression, or the field itself
        break;
      case ':':
        if (top == 'F') open.push_back('S');
        break;
      default:
        break;
    }
    ++i;
  }
  return npos;
}

namespace {

// The length of the longest common prefix of `a` and `b`.
std::size_t common_prefix(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Compares the rest of both token streams token by token. With `to_line_end`, it stops where
// both end the next logical line alike and sets `*done` to false: the answer is still open.
TokenCheck compare_tokens(PythonLexer& a, PythonLexer& b, bool to_line_end, bool* done) {
  *done = true;
  for (;;) {
    const LexToken x = a.next();
    const LexToken y = b.next();
    if (x.kind == LexKind::Unknown || y.kind == LexKind::Unknown) return TokenCheck::CannotTell;
    if (x != y) return TokenCheck::Different;
    if (x.kind == LexKind::End) return TokenCheck::Equal;
    if (to_line_end && x.kind == LexKind::Newline) {
      *done = false;
      return TokenCheck::Equal;
    }
  }
}

}  // namespace

LexedText::LexedText(std::string_view text, PythonVersion version)
    : text_(text), version_(version) {
  PythonLexer lexer(text, version);
  readable_ = lexer.next_is_readable();
  std::uint32_t changes = lexer.indent_changes_ + 1;  // the first start keeps its levels
  const auto keep = [&] {
    if (changes != lexer.indent_changes_ || starts_.empty()) {
      changes = lexer.indent_changes_;
      starts_.push_back({lexer.p_, static_cast<std::uint32_t>(indents_.size()),
                         static_cast<std::uint32_t>(lexer.indents_.size())});
      indents_.insert(indents_.end(), lexer.indents_.begin(), lexer.indents_.end());
    } else {
      Start start = starts_.back();
      start.position = lexer.p_;
      starts_.push_back(start);
    }
  };
  if (!readable_) return;
  keep();
  for (;;) {
    const LexKind kind = lexer.next().kind;
    if (kind == LexKind::End || kind == LexKind::Unknown) {
      ended_ = kind == LexKind::End;
      break;
    }
    // Past a line end that ends a logical line, the lexer stands where the next one starts.
    if (kind == LexKind::Newline && lexer.at_line_start()) keep();
  }
  newer_ = lexer.reads_differently_in_newer_versions();
}

std::size_t LexedText::last_start_before(std::size_t position) const noexcept {
  std::size_t low = 0;  // starts_[low] is before `position`, or the first
  std::size_t high = starts_.size();
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (starts_[mid].position < position) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

std::size_t LexedText::start_at(std::size_t position) const noexcept {
  const std::size_t k = last_start_before(position + 1);
  return k < starts_.size() && starts_[k].position == position ? k : starts_.size();
}

PythonLexer LexedText::lexer_at(std::size_t k, std::string_view text, std::size_t position) const {
  const Start& start = starts_[k];
  return PythonLexer(text, rules_for(version_), position, indents_.data() + start.indent_from,
                     start.indent_count);
}

namespace {

// compare_token_streams of the lexed text `a` and `after`, telling also whether either text
// holds what a newer version reads differently (`*newer_differs`), where the answer is Equal.
TokenCheck compare_streams(const LexedText& a, std::string_view after, bool* newer_differs) {
  const std::string_view before = a.text();
  *newer_differs = true;
  if (!a.readable()) return TokenCheck::CannotTell;
  if (!PythonLexer(after, a.version()).next_is_readable()) return TokenCheck::CannotTell;
  // What `after` holds that a newer version reads differently, where it was lexed apart from
  // `before`; elsewhere it holds what `before` holds.
  bool after_newer = false;
  const auto answer_with = [&](TokenCheck answer) {
    *newer_differs = a.reads_differently_in_newer_versions() || after_newer;
    return answer;
  };
  // Both texts stand at the start of a logical line in the same state: `before` at its line
  // start `k`, `after` at `from_b`. A stretch of text that both hold next gives both the same
  // tokens, the lexing of `before` stands for both; from the last line start before the first
  // byte they differ in (a token may have been read with a look at it), they are lexed token
  // by token to the end of a logical line that both end alike.
  std::size_t k = 0;
  std::size_t from_b = 0;
  for (;;) {
    const std::size_t from_a = a.start(k);
    const std::size_t same = common_prefix(before.substr(from_a), after.substr(from_b));
    if (from_a + same == before.size() && from_b + same == after.size()) {
      return answer_with(a.ended() ? TokenCheck::Equal : TokenCheck::CannotTell);
    }
    const std::size_t mark = std::max(k, a.last_start_before(from_a + same));
    PythonLexer x = a.lexer_at(mark);
    PythonLexer y = a.lexer_at(mark, after, a.start(mark) - from_a + from_b);
    bool done = false;
    const TokenCheck answer = compare_tokens(x, y, true, &done);
    after_newer = after_newer || y.reads_differently_in_newer_versions();
    if (done) return answer_with(answer);
    k = a.start_at(x.position());
    if (k == a.line_starts()) {  // not where the whole lexing passed: compared to the end
      const TokenCheck rest = compare_tokens(x, y, false, &done);
      after_newer = after_newer || y.reads_differently_in_newer_versions();
      return answer_with(rest);
    }
    from_b = y.position();
  }
}

}  // namespace

TokenCheck compare_token_streams(const LexedText& before, std::string_view after) {
  bool newer_differs = false;
  return compare_streams(before, after, &newer_differs);
}

TokenCheck compare_token_streams_up_to_newest(const LexedText& before, std::string_view after) {
  bool newer_differs = false;
  const TokenCheck here = compare_streams(before, after, &newer_differs);
  const PythonVersion running = before.version();
  const bool newest =
      running.major == kNewestKnownVersion.major && running.minor == kNewestKnownVersion.minor;
  // Where neither text holds what the newest rules read otherwise, they give the same tokens.
  if (here != TokenCheck::Equal || newest || !newer_differs) return here;
  return compare_token_streams(before.text(), after, kNewestKnownVersion);
}

TokenCheck compare_token_streams(std::string_view before, std::string_view after,
                                 PythonVersion version) {
  return compare_token_streams(LexedText(before, version), after);
}

TokenCheck compare_token_streams_up_to_newest(std::string_view before, std::string_view after,
                                              PythonVersion running) {
  return compare_token_streams_up_to_newest(LexedText(before, running), after);
}

}  // namespace marlet
