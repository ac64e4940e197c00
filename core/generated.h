// Whether the opening of a file mentions one of the marks that tools writing code put there:
// the quick test in front of the package's own reading of a file's head.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlet {

// How far into a file its head is read: its first lines and characters.
inline constexpr std::size_t kHeadLines = 40;
inline constexpr std::size_t kHeadChars = 4000;

// True when the first kHeadLines lines and kHeadChars characters of `code` (UTF-8) hold
// "generated", "do not edit" or "do not modify" in any case: a file that mentions none of
// them does not say that a program wrote it.
bool head_mentions_generated(std::string_view code) noexcept;

}  // namespace marlet
