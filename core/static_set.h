// A small immutable set of short byte strings with a constant-time membership test.
//
// Used for the fixed word tables (keywords, operators). Instances are meant to live in
// function-local statics, which C++ builds once, on first use, safely under concurrent first
// calls; a construction that throws leaves the static unbuilt so that the next call retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace marlet {

class StaticSet {
 public:
  // Builds the set from `words`; the views must refer to storage that outlives the set
  // (string literals in practice).
  StaticSet(std::initializer_list<std::string_view> words) {
    std::size_t capacity = 16;
    while (capacity < words.size() * 4) capacity *= 2;
    slots_.assign(capacity, std::string_view());
    mask_ = capacity - 1;
    for (std::string_view w : words) {
      if (w.size() < min_size_) min_size_ = w.size();
      if (w.size() > max_size_) max_size_ = w.size();
      std::size_t i = hash(w) & mask_;
      while (!slots_[i].empty() && slots_[i] != w) i = (i + 1) & mask_;
      slots_[i] = w;
    }
  }

  // True when `word` is one of the words the set was built from.
  bool contains(std::string_view word) const noexcept {
    if (word.size() < min_size_ || word.size() > max_size_) return false;
    for (std::size_t i = hash(word) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].empty()) return false;
      if (slots_[i] == word) return true;
    }
  }

 private:
  static std::size_t hash(std::string_view w) noexcept {
    // Words are short, so length, first and last byte and one inner byte separate them well.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(w[i]); };
    std::size_t h = w.size() * 0x9E37u;
    h ^= at(0) * 0x45D9F3Bu;
    h ^= at(w.size() - 1) * 0x119DE1F3u;
    h ^= at(w.size() / 2) * 0x2545F491u;
    return h ^ (h >> 13);
  }

  std::vector<std::string_view> slots_;
  std::size_t mask_ = 0;
  std::size_t min_size_ = SIZE_MAX;
  std::size_t max_size_ = 0;
};

}  // namespace marlet
