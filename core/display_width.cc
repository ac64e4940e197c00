// Display widths: an ASCII fast path, then the code point ranges of display_width_table.h.

#include "display_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "display_width_table.h"

namespace marlet {
namespace {

// Finds the last range whose `first` is at most `cp` with upper_bound, so the table must be sorted
// by `first`; false when `cp` lies below every range or past that range's `last`.
template <std::size_t N>
bool in(const CodeRange (&table)[N], std::uint32_t cp) noexcept {
  const CodeRange* end = table + N;
  const CodeRange* it = std::upper_bound(
      table, end, cp, [](std::uint32_t c, const CodeRange& r) { return c < r.first; });
  return it != table && cp <= std::prev(it)->last;
}

int width_of(std::uint32_t cp) noexcept {
  if (cp < 0x300) return 1;
  if (in(kZeroWidth, cp)) return 0;
  return in(kDoubleWidth, cp) ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) noexcept {
  std::size_t width = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    // Sequence length from the lead byte; a lone continuation byte gets 1 and so fails as invalid.
    // For C3 A9, len is 2 and cp is (0x03 << 6) | 0x29 = 0xE9, one column.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::uint32_t cp = len == 4 ? c & 0x07u : len == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool valid = len > 1 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      valid = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // A bad or cut-off sequence counts one column and advances one byte, so its remaining bytes
    // are read again as lead bytes.
    if (!valid) {
      ++width;
      ++i;
      continue;
    }
    width += static_cast<std::size_t>(width_of(cp));
    i += len;
  }
  return width;
}

}  // namespace marlet
