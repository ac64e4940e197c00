// The line tokenizer: one left-to-right pass, no backtracking, tokens as views into the line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "python_line_tokenizer.h"

namespace marlet {
namespace {

// Byte classes of the tokenizer, one lookup per byte.
enum : std::uint8_t { kSpace = 1, kWordStart = 2, kWordContinue = 4, kQuote = 8 };

constexpr std::array<std::uint8_t, 256> make_byte_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    std::uint8_t bits = 0;
    if (is_space(b)) bits |= kSpace;
    if (is_word_start_byte(b)) bits |= kWordStart;
    if (is_word_byte(b)) bits |= kWordContinue;
    if (is_quote(b)) bits |= kQuote;
    table[c] = bits;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kByteTable = make_byte_table();

inline bool has(unsigned char c, std::uint8_t bits) noexcept {
  return (kByteTable[c] & bits) != 0;
}

// Length of the multi-byte operator at the start of `rest`, or 0; the longest entry wins.
// The operator table, written as a decision tree on its bytes: "...", "**=", "//=", ">>=",
// "<<=", and the two-byte "==", "!=", "<=", ">=", "//", "**", "->", "+=", "-=", "*=", "/=",
// "%=", "&=", "|=", "^=", ">>", "<<", ":=", "@=".
std::size_t operator_length(std::string_view rest) noexcept {
  if (rest.size() < 2) return 0;
  const char a = rest[0];
  const char b = rest[1];
  const char c = rest.size() > 2 ? rest[2] : '\0';
  switch (a) {
    case '.':
      return b == '.' && c == '.' ? 3 : 0;
    case '*':
    case '/':
    case '>':
    case '<':
      if (b == a) return c == '=' ? 3 : 2;
      return b == '=' ? 2 : 0;
    case '-':
      return b == '=' || b == '>' ? 2 : 0;
    case '=':
    case '!':
    case '+':
    case '%':
    case '&':
    case '|':
    case '^':
    case ':':
    case '@':
      return b == '=' ? 2 : 0;
    default:
      return 0;
  }
}

// Scans the body of a string literal from `i`; returns the end of the token (just after the
// closing quotes, or the end of the line) and whether the literal closed.
struct BodyScan {
  std::size_t end;
  bool closed;
  bool escape_at_end;        // the line ends in a backslash inside the literal
  std::uint32_t fields = 0;  // replacement fields of an f-string still open at the end
};

BodyScan scan_body(std::string_view s, std::size_t i, char q, bool triple) noexcept {
  const std::size_t n = s.size();
  while ((i = next_quote_or_backslash(s, i, q)) < n) {
    if (s[i] == '\\') {
      // A backslash takes the next byte with it; at the end of the line (a final carriage
      // return aside) it continues the literal on the next line.
      const bool at_end = i + 1 >= n || (i + 2 == n && s[i + 1] == '\r');
      if (at_end) return {n, false, true};
      i += 2;
    } else if (!triple || (i + 2 < n && s[i + 1] == q && s[i + 2] == q)) {
      return {i + (triple ? 3 : 1), true, false};
    } else {
      ++i;
    }
  }
  return {n, false, false};
}

// The string prefix that stands right before position `quote` of `s` (empty when none).
std::string_view prefix_before(std::string_view s, std::size_t quote) noexcept {
  std::size_t b = quote;
  while (b > 0 && quote - b < 2 && is_alpha(static_cast<unsigned char>(s[b - 1]))) --b;
  if (b > 0 && is_name_byte(static_cast<unsigned char>(s[b - 1]))) return {};
  const std::string_view word = s.substr(b, quote - b);
  return is_string_prefix(word) ? word : std::string_view();
}

BodyScan scan_fstring_body(std::string_view s, std::size_t i, char q, bool triple, bool raw,
                           std::uint32_t open_fields, int nesting);

// Scans a string literal nested in a replacement field, opened by the quote at `i`.
BodyScan scan_nested(std::string_view s, std::size_t i, int nesting) {
  const char q = s[i];
  const std::size_t n = s.size();
  const bool triple = i + 2 < n && s[i + 1] == q && s[i + 2] == q;
  const std::size_t body = i + (triple ? 3 : 1);
  const std::string_view prefix = prefix_before(s, i);
  if (is_fstring_prefix(prefix)) {
    return scan_fstring_body(s, body, q, triple, is_raw_prefix(prefix), 0, nesting + 1);
  }
  return scan_body(s, body, q, triple);
}

// Scans the body of an f-string from `i`, with `open_fields` replacement fields already open.
// Inside a field, brackets nest and quotes open nested literals (which may hold the f-string's
// own quote, as Python 3.12 allows); "{{" and "}}" outside fields are literal braces, and a
// format specifier after ":" may hold fields of its own.
BodyScan scan_fstring_body(std::string_view s, std::size_t i, char q, bool triple, bool raw,
                           std::uint32_t open_fields, int nesting) {
  const std::size_t n = s.size();
  // What is open, innermost last: 'F' a field's expression, 'S' its format specifier, or a
  // bracket.
  std::string open(open_fields, 'F');
  const auto fields = [&] {
    return static_cast<std::uint32_t>(std::count(open.begin(), open.end(), 'F'));
  };
  while (i < n) {
    const char c = s[i];
    const char top =
        open.empty() ? 'S' : open.back();  // literal text reads like a format specifier
    if (top == 'S') {
      if (c == '\\') {
        const bool at_end = i + 1 >= n || (i + 2 == n && s[i + 1] == '\r');
        if (at_end) return {n, false, true, fields()};
        const char next = s[i + 1];
        if (!raw && next == 'N' && i + 2 < n && s[i + 2] == '{') {
          const std::size_t close = s.find('}', i + 3);  // \N{NAME}, a named character
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          i += next == '{' || next == '}' ? 1 : 2;  // a backslash never takes a brace along
        }
      } else if (c == q && (!triple || (i + 2 < n && s[i + 1] == q && s[i + 2] == q))) {
        return {i + (triple ? 3 : 1), true, false, 0};
      } else if (c == '{') {
        if (open.empty() && i + 1 < n && s[i + 1] == '{') {
          i += 2;
        } else {
          open.push_back('F');
          ++i;
        }
      } else if (c == '}') {
        if (!open.empty()) {
          open.pop_back();                                           // the format specifier
          if (!open.empty() && open.back() == 'F') open.pop_back();  // and its field
        }
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    // Inside a field's expression or a bracket within it.
    switch (c) {
      case '\'':
      case '"': {
        if (nesting > 64) return {n, false, false, fields()};
        const BodyScan nested = scan_nested(s, i, nesting);
        if (!nested.closed) return {n, false, false, fields()};
        i = nested.end;
        continue;
      }
      case '(':
      case '[':
      case '{':
        open.push_back(c);
        break;
      case ')':
      case ']':
        if (top != 'F') open.pop_back();
        break;
      case '}':
        open.pop_back();  // a dict's brace, or the field itself
        break;
      case ':':
        if (top == 'F') open.push_back('S');
        break;
      case '!':  // a conversion (!r, !s, !a), unless it is the start of !=
        break;
      default:
        break;
    }
    ++i;
  }
  return {n, false, false, fields()};
}

}  // namespace

std::size_t find_string_close(std::string_view line, std::size_t from, OpenString open,
                              bool* continued) {
  const BodyScan scan = open.fstring ? scan_fstring_body(line, from, open.quote, open.triple,
                                                         open.raw, open.fields, 0)
                                     : scan_body(line, from, open.quote, open.triple);
  if (continued != nullptr) *continued = !scan.closed && scan.escape_at_end;
  return scan.closed ? scan.end : std::string_view::npos;
}

LineEnd tokenize_into(std::string_view s, std::vector<std::string_view>& out) {
  const std::size_t n = s.size();
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  LineEnd end;
  std::size_t p = 0;
  bool last_is_backslash = false;
  while (p < n) {
    const unsigned char c = at(p);
    if (has(c, kSpace)) {
      ++p;
      continue;
    }
    if (c == '#') {
      out.emplace_back(s.data() + p, n - p);
      return end;  // a comment never continues a line or opens a string
    }
    std::size_t e = p + 1;
    std::size_t quote_at = n;  // where the opening quote of a string literal stands
    if (has(c, kWordStart)) {
      while (e < n && has(at(e), kWordContinue)) ++e;
      if (e < n && has(at(e), kQuote) && is_string_prefix(s.substr(p, e - p))) quote_at = e;
    } else if (has(c, kQuote)) {
      quote_at = p;
    } else if (is_digit(c) || (c == '.' && p + 1 < n && is_digit(at(p + 1)))) {
      while (e < n) {
        const unsigned char d = at(e);
        if (is_digit(d) || d == '.' || d == '+' || d == '-') {
          ++e;
        } else if ((is_alpha(d) || d == '_') && at(e - 1) != '+' && at(e - 1) != '-') {
          ++e;
        } else {
          break;
        }
      }
    } else if (const std::size_t len = operator_length(s.substr(p)); len != 0) {
      e = p + len;
    }
    if (quote_at != n) {
      const char q = s[quote_at];
      const bool triple = quote_at + 2 < n && s[quote_at + 1] == q && s[quote_at + 2] == q;
      const std::string_view prefix = s.substr(p, quote_at - p);
      const bool fstring = is_fstring_prefix(prefix);
      const bool raw = is_raw_prefix(prefix);
      const std::size_t from = quote_at + (triple ? 3 : 1);
      const BodyScan body = fstring ? scan_fstring_body(s, from, q, triple, raw, 0, 0)
                                    : scan_body(s, from, q, triple);
      e = body.end;
      if (!body.closed && (triple || body.escape_at_end)) {
        end.open = OpenString{q, triple, fstring, raw, body.fields};
      }
    }
    out.emplace_back(s.data() + p, e - p);
    last_is_backslash = e - p == 1 && c == '\\';
    p = e;
  }
  end.continues = last_is_backslash;
  return end;
}

TokenList PythonLineTokenizer::tokenize(std::string_view line) const {
  std::vector<std::string_view> views;
  views.reserve(line.size() / 3 + 1);
  tokenize_into(line, views);
  return TokenList(views.begin(), views.end());
}

}  // namespace marlet
