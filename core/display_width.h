// Internal: the width of UTF-8 text in display columns, as terminals and editors show it.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlet {

// Columns that `text` takes: two for each East Asian Wide or Fullwidth character, none for
// combining marks and zero-width characters, one for every other character (a tab too, and
// each byte that is not valid UTF-8).
std::size_t display_width(std::string_view text) noexcept;

}  // namespace marlet
