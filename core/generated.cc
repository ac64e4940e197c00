// The quick test for marks of generated code in the opening of a file.

#include "generated.h"

#include <array>
#include <cstddef>

namespace marlet {

namespace {

constexpr std::array<std::string_view, 3> kMarks = {"generated", "do not edit", "do not modify"};

char lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool mark_at(std::string_view head, std::size_t at) noexcept {
  for (const std::string_view mark : kMarks) {
    if (head.size() - at < mark.size()) continue;
    std::size_t k = 0;
    while (k < mark.size() && lower(head[at + k]) == mark[k]) ++k;
    if (k == mark.size()) return true;
  }
  return false;
}

}  // namespace

bool head_mentions_generated(std::string_view code) noexcept {
  std::size_t end = 0;
  std::size_t lines = 0;
  std::size_t chars = 0;
  while (end < code.size() && chars < kHeadChars) {
    const auto byte = static_cast<unsigned char>(code[end]);
    if ((byte & 0xC0) != 0x80) ++chars;  // not a continuation byte: a character starts
    if (byte == '\n' && ++lines == kHeadLines) break;
    ++end;
  }
  // A character cut at the end is no ASCII letter of a mark.
  const std::string_view head = code.substr(0, end);
  for (std::size_t at = 0; at < head.size(); ++at) {
    const char c = lower(head[at]);
    if ((c == 'g' || c == 'd') && mark_at(head, at)) return true;
  }
  return false;
}

}  // namespace marlet
