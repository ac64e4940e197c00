// Byte classification, Python's word bytes and string prefixes, the string-body scan and
// trimming, shared by the whole core.
//
// Every test takes the byte as an unsigned value and uses fixed ASCII classes, so the result
// never depends on the process locale. Bytes 0x80-0xFF are never letters, digits or white
// space; the tokenizer treats them as word bytes so that UTF-8 sequences stay whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marlet {

namespace byte_class {

// The classes of one byte, as bits of kTable.
inline constexpr std::uint8_t kSpace = 1;  // space, tab, line feed, vertical tab, form feed, CR
inline constexpr std::uint8_t kDigit = 2;  // 0-9
inline constexpr std::uint8_t kAlpha = 4;  // A-Z, a-z
inline constexpr std::uint8_t kUnderscore = 8;  // _
inline constexpr std::uint8_t kHigh = 16;       // 0x80-0xFF: a byte of a multi-byte character

constexpr std::uint8_t classes_of(unsigned c) noexcept {
  std::uint8_t bits = 0;
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= kSpace;
  if (c >= '0' && c <= '9') bits |= kDigit;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) bits |= kAlpha;
  if (c == '_') bits |= kUnderscore;
  if (c >= 0x80) bits |= kHigh;
  return bits;
}

struct Table {
  std::uint8_t bits[256];
};

constexpr Table make_table() noexcept {
  Table table{};
  for (unsigned c = 0; c < 256; ++c) table.bits[c] = classes_of(c);
  return table;
}

// Per byte, its classes: one load answers each of the tests below.
inline constexpr Table kTable = make_table();

constexpr bool has(unsigned char c, std::uint8_t classes) noexcept {
  return (kTable.bits[c] & classes) != 0;
}

}  // namespace byte_class

// Space, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool is_space(unsigned char c) noexcept {
  return byte_class::has(c, byte_class::kSpace);
}

// Space or tab: the bytes that make up indentation.
constexpr bool is_blank(unsigned char c) noexcept {
  return c == ' ' || c == '\t';
}

// ASCII digit 0-9.
constexpr bool is_digit(unsigned char c) noexcept {
  return c >= '0' && c <= '9';
}

// ASCII letter A-Z or a-z.
constexpr bool is_alpha(unsigned char c) noexcept {
  return byte_class::has(c, byte_class::kAlpha);
}

// ASCII letter, digit or underscore: a byte of a Python name.
constexpr bool is_name_byte(unsigned char c) noexcept {
  return byte_class::has(c, byte_class::kAlpha | byte_class::kDigit | byte_class::kUnderscore);
}

// A byte of a word: an ASCII letter, digit or "_", or any byte of a multi-byte UTF-8
// character, which Python's tokenizer takes whole into a name and judges afterwards.
constexpr bool is_word_byte(unsigned char c) noexcept {
  return byte_class::has(
      c, byte_class::kAlpha | byte_class::kDigit | byte_class::kUnderscore | byte_class::kHigh);
}

// A byte that starts a word: a word byte but a digit.
constexpr bool is_word_start_byte(unsigned char c) noexcept {
  return byte_class::has(c, byte_class::kAlpha | byte_class::kUnderscore | byte_class::kHigh);
}

// Single or double quote.
constexpr bool is_quote(unsigned char c) noexcept {
  return c == '\'' || c == '"';
}

// True when `word` is a Python string prefix in any case: r, u, b, f, t, br, rb, fr, rf, tr or
// rt. Template strings (t, tr, rt) are literals from Python 3.14 on; before, a name glued to a
// string literal is a syntax error, so taking them as prefixes changes no valid code.
constexpr bool is_string_prefix(std::string_view word) noexcept {
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  if (word.size() == 1) {
    const char a = lower(word[0]);
    return a == 'r' || a == 'u' || a == 'b' || a == 'f' || a == 't';
  }
  if (word.size() == 2) {
    const char a = lower(word[0]);
    const char b = lower(word[1]);
    return (a == 'r' && (b == 'b' || b == 'f' || b == 't')) ||
           ((a == 'b' || a == 'f' || a == 't') && b == 'r');
  }
  return false;
}

// True when the literal that `prefix` opens is a template string (t"", Python 3.14+).
constexpr bool is_template_prefix(std::string_view prefix) noexcept {
  return prefix.find_first_of("tT") != std::string_view::npos;
}

// True when the literal that `prefix` opens has replacement fields: an f-string or a template
// string, whose fields are read by the same rules.
constexpr bool is_interpolated_prefix(std::string_view prefix) noexcept {
  return prefix.find_first_of("fFtT") != std::string_view::npos;
}

// True when the literal that `prefix` opens is a raw string.
constexpr bool is_raw_prefix(std::string_view prefix) noexcept {
  return prefix.find_first_of("rR") != std::string_view::npos;
}

// True when one of the eight bytes of `word` equals the byte repeated in `pattern`.
inline bool has_byte(std::uint64_t word, std::uint64_t pattern) noexcept {
  const std::uint64_t v = word ^ pattern;
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// The first position from `i` on that holds `q` or a backslash, or the end of `s`. String
// bodies (docstrings above all) are long runs of neither, so they are skipped eight bytes a step.
inline std::size_t next_quote_or_backslash(std::string_view s, std::size_t i, char q) noexcept {
  const std::uint64_t quotes = 0x0101010101010101ull * static_cast<unsigned char>(q);
  const std::uint64_t backslashes = 0x0101010101010101ull * static_cast<unsigned char>('\\');
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (has_byte(word, quotes) || has_byte(word, backslashes)) break;
    i += 8;
  }
  while (i < s.size() && s[i] != q && s[i] != '\\') ++i;
  return i;
}

// `text` without its trailing white-space bytes; leading and inner white space stays.
inline std::string_view rtrim(std::string_view text) noexcept {
  std::size_t n = text.size();
  while (n > 0 && is_space(static_cast<unsigned char>(text[n - 1]))) --n;
  return text.substr(0, n);
}

// Removes the trailing white space of `text`, but never shortens it below `floor` bytes.
inline void rtrim_in_place(std::string& text, std::size_t floor = 0) noexcept {
  std::size_t n = text.size();
  while (n > floor && is_space(static_cast<unsigned char>(text[n - 1]))) --n;
  text.resize(n);
}

}  // namespace marlet
