// The line tokenizer: one left-to-right pass, no backtracking, tokens as views into the line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_classes.h"
#include "operators.h"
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

// Scans the body of a string literal from `i`; returns the end of the token (just after the
// closing quotes, or the end of the line) and whether the literal closed.
struct BodyScan {
  std::size_t end;
  bool closed;
  bool escape_at_end;     // the line ends in a backslash inside the literal
  bool may_span = false;  // a line end here leaves the literal open: it goes on

  // True when the literal goes on to the next line.
  bool goes_on() const noexcept { return !closed && (escape_at_end || may_span); }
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
  return {n, false, false, triple};
}

// The string prefix that stands right before position `quote` of `s` (empty when none).
std::string_view prefix_before(std::string_view s, std::size_t quote) noexcept {
  std::size_t b = quote;
  while (b > 0 && quote - b < 2 && is_alpha(static_cast<unsigned char>(s[b - 1]))) --b;
  if (b > 0 && is_name_byte(static_cast<unsigned char>(s[b - 1]))) return {};
  const std::string_view word = s.substr(b, quote - b);
  return is_string_prefix(word) ? word : std::string_view();
}

// A frame of OpenString::inside that stands for a literal nested in a field's expression:
// kNested with the literal's flags.
enum : unsigned char {
  kNested = 0x80,
  kNestedTriple = 1,
  kNestedRaw = 2,
  kNestedInterpolated = 4,
  kNestedDouble = 8,  // its quote is '"'
};

constexpr bool is_nested_literal(char frame) noexcept {
  return (static_cast<unsigned char>(frame) & 0xF0) == kNested;
}

// Deeper nesting is not followed: Python refuses it long before.
constexpr std::size_t kMaxFrames = 200;

// The literal whose text the scan of an f-string is in: the outer one, or a nested one.
struct Literal {
  char quote;
  bool triple;
  bool raw;
  bool interpolated;
};

Literal literal_of(char frame) noexcept {
  const auto f = static_cast<unsigned char>(frame);
  return {(f & kNestedDouble) != 0 ? '"' : '\'', (f & kNestedTriple) != 0, (f & kNestedRaw) != 0,
          (f & kNestedInterpolated) != 0};
}

// Scans the body of an f-string or template string from `i`, with `open` holding what is
// already open inside it (OpenString::inside); on return, `open` holds what is open at the end
// of the scan. In a field's expression, brackets nest and quotes open nested literals (which
// may hold the outer quote, as Python 3.12 allows); "{{" and "}}" in literal text are braces,
// and a format specifier after ":" may hold fields of its own. The scan keeps no call stack of
// its own, so a literal can be taken up again on the next line in whatever state it was left.
BodyScan scan_fstring_body(std::string_view s, std::size_t i, const Literal outer,
                           std::string& open) {
  const std::size_t n = s.size();
  // The innermost literal at or below the top of `open`, and the frame it sits at (npos for the
  // outer literal).
  const auto innermost = [&](std::size_t* at) {
    for (std::size_t k = open.size(); k-- > 0;) {
      if (is_nested_literal(open[k])) {
        *at = k;
        return literal_of(open[k]);
      }
    }
    *at = std::string::npos;
    return outer;
  };
  while (i < n) {
    const char top = open.empty() ? 'T' : open.back();
    if (is_nested_literal(top) && !literal_of(top).interpolated) {
      // A plain literal nested in a field: its body as any string's.
      const Literal lit = literal_of(top);
      const BodyScan body = scan_body(s, i, lit.quote, lit.triple);
      if (!body.closed) return {n, false, body.escape_at_end, lit.triple};
      open.pop_back();
      i = body.end;
      continue;
    }
    if (top == 'T' || top == 'S' || is_nested_literal(top)) {
      // Literal text, of the outer literal or of a nested f-string, or a format specifier.
      std::size_t at = 0;
      const Literal lit = innermost(&at);
      const char c = s[i];
      if (c == '\\') {
        const bool at_end = i + 1 >= n || (i + 2 == n && s[i + 1] == '\r');
        if (at_end) return {n, false, true};
        const char next = s[i + 1];
        if (!lit.raw && next == 'N' && i + 2 < n && s[i + 2] == '{') {
          const std::size_t close = s.find('}', i + 3);  // \N{NAME}, a named character
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          i += next == '{' || next == '}' ? 1 : 2;  // a backslash never takes a brace along
        }
      } else if (c == lit.quote &&
                 (!lit.triple || (i + 2 < n && s[i + 1] == lit.quote && s[i + 2] == lit.quote))) {
        i += lit.triple ? 3 : 1;
        if (at == std::string::npos) {
          open.clear();
          return {i, true, false};
        }
        open.resize(at);  // the nested literal closes, with whatever was left open in it
      } else if (c == '{') {
        if (top != 'S' && i + 1 < n && s[i + 1] == '{') {
          i += 2;
        } else {
          if (open.size() >= kMaxFrames) return {n, false, false};
          open.push_back('F');
          ++i;
        }
      } else if (c == '}') {
        if (top == 'S') {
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
    const char c = s[i];
    switch (c) {
      case '\'':
      case '"': {
        if (open.size() >= kMaxFrames) return {n, false, false};
        const std::string_view prefix = prefix_before(s, i);
        const bool triple = i + 2 < n && s[i + 1] == c && s[i + 2] == c;
        unsigned char frame = kNested;
        if (triple) frame |= kNestedTriple;
        if (is_raw_prefix(prefix)) frame |= kNestedRaw;
        if (is_interpolated_prefix(prefix)) frame |= kNestedInterpolated;
        if (c == '"') frame |= kNestedDouble;
        open.push_back(static_cast<char>(frame));
        i += triple ? 3 : 1;
        continue;
      }
      case '(':
      case '[':
      case '{':
        if (open.size() >= kMaxFrames) return {n, false, false};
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
      default:
        break;
    }
    ++i;
  }
  // At the line end: a field's expression goes on over lines (3.12+), and so does the text of
  // a triple-quoted literal; a one-quote literal's text ends with its line, unterminated.
  const char top = open.empty() ? 'T' : open.back();
  if (top != 'T' && top != 'S' && !is_nested_literal(top)) return {n, false, false, true};
  std::size_t at = 0;
  return {n, false, false, innermost(&at).triple};
}

}  // namespace

std::size_t find_string_close(std::string_view line, std::size_t from, const OpenString& open,
                              OpenString* left_open) {
  std::string inside = open.inside;
  const BodyScan scan =
      open.interpolated
          ? scan_fstring_body(line, from, {open.quote, open.triple, open.raw, true}, inside)
          : scan_body(line, from, open.quote, open.triple);
  if (left_open != nullptr) {
    *left_open = OpenString{};
    if (scan.goes_on()) {
      *left_open = open;
      left_open->inside = std::move(inside);
    }
  }
  return scan.closed ? scan.end : std::string_view::npos;
}

LineEnd tokenize_into(std::string_view s, std::vector<std::string_view>& out) {
  const std::size_t n = s.size();
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  LineEnd end;
  std::size_t p = 0;
  const std::size_t first = out.size();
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
    } else if (const std::size_t len = multibyte_operator_length(s, p); len != 0) {
      e = p + len;
    }
    if (quote_at != n) {
      const char q = s[quote_at];
      const bool triple = quote_at + 2 < n && s[quote_at + 1] == q && s[quote_at + 2] == q;
      const std::string_view prefix = s.substr(p, quote_at - p);
      const bool interpolated = is_interpolated_prefix(prefix);
      const bool raw = is_raw_prefix(prefix);
      const std::size_t from = quote_at + (triple ? 3 : 1);
      std::string inside;
      const BodyScan body = interpolated
                                ? scan_fstring_body(s, from, {q, triple, raw, true}, inside)
                                : scan_body(s, from, q, triple);
      e = body.end;
      if (body.goes_on()) {
        end.open = OpenString{q, triple, interpolated, raw, std::move(inside)};
      } else if (e == n) {
        // A one-quote string left unterminated runs to the line's end; the white space after
        // it is not part of it (the joined line drops it), so it counts for nothing.
        e = p + rtrim(s.substr(p, n - p)).size();
      }
    }
    out.emplace_back(s.data() + p, e - p);
    p = e;
  }
  end.continues = out.size() > first && out.back() == "\\";
  return end;
}

TokenList PythonLineTokenizer::tokenize(std::string_view line) const {
  std::vector<std::string_view> views;
  views.reserve(line.size() / 3 + 1);
  tokenize_into(line, views);
  return TokenList(views.begin(), views.end());
}

}  // namespace marlet
