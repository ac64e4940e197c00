// Internal: Python's operators and delimiters, one table for both tokenizers.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlet {

// Length of the operator or delimiter at position `i` of `s` by longest match over Python's
// operator table ("...", "**=", "//=", ">>=", "<<=", the two-byte operators, and "<>", which
// only `from __future__ import barry_as_FLUFL` reads as one), or 0 when none starts there.
// A lone "!" is no operator outside f-strings.
constexpr std::size_t operator_length(std::string_view s, std::size_t i) noexcept {
  const char a = s[i];
  const char b = i + 1 < s.size() ? s[i + 1] : '\0';
  const char c = i + 2 < s.size() ? s[i + 2] : '\0';
  switch (a) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case ';':
    case '~':
      return 1;
    case '.':
      return b == '.' && c == '.' ? 3 : 1;
    case '*':
    case '/':
    case '>':
      if (b == a) return c == '=' ? 3 : 2;
      return b == '=' ? 2 : 1;
    case '<':
      if (b == '<') return c == '=' ? 3 : 2;
      return b == '=' || b == '>' ? 2 : 1;
    case '-':
      return b == '=' || b == '>' ? 2 : 1;
    case '!':
      return b == '=' ? 2 : 0;
    case '=':
    case '+':
    case '%':
    case '&':
    case '|':
    case '^':
    case ':':
    case '@':
      return b == '=' ? 2 : 1;
    default:
      return 0;
  }
}

// Length of the operator of two bytes or more at position `i` of `s`, or 0; "<>" is two
// tokens here, as Python reads it without the future import.
constexpr std::size_t multibyte_operator_length(std::string_view s, std::size_t i) noexcept {
  if (i + 1 >= s.size()) return 0;
  const std::size_t length = operator_length(s, i);
  if (length < 2 || (s[i] == '<' && s[i + 1] == '>')) return 0;
  return length;
}

}  // namespace marlet
