// Internal helper of the column join, shared with the block aligner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlet {

// Appends `token`, with one space in front when `space`, padded with spaces to `width` bytes
// as `justification` says ('L', 'R' or 'C' in either case; anything else pads nothing).
void append_justified(std::string& out, bool space, std::string_view token, std::int64_t width,
                      char justification);

}  // namespace marlet
