// Taking marlet's own protection away. The fence lines are those that the formatting entry
// takes away before placing them anew (own_fence_lines); the `# fmt: skip` comments are those
// that the anchors layout takes away from a definition header whose parameters it aligned.
// The layout runs with every line frozen, so that it aligns nothing and only drops them.

#include "strip.h"

#include <cstdint>
#include <vector>

#include "anchors.h"
#include "fences.h"
#include "reformatter.h"

namespace marlet {

std::string strip_own(std::string_view code) {
  std::vector<std::string_view> all;
  for_each_line(code, [&](std::string_view line) { all.push_back(line); });
  const std::vector<std::uint8_t> own = own_fence_lines(all, nullptr);
  std::vector<std::string_view> kept;
  kept.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!own[i]) kept.push_back(all[i]);
  }
  AnchorOptions options;
  options.protect = true;           // the layout drops its own skips only when it protects
  options.line_length = INT32_MAX;  // nothing is aligned: no line is too long
  options.frozen_keeps_skips = false;
  const std::vector<std::uint8_t> frozen(kept.size(), 1);
  AnchorLayout layout;
  layout_anchors(kept, frozen, options, layout);
  std::string out;
  out.reserve(code.size());
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    std::string_view line = layout.lines[i];
    // A shortened header line loses the blanks left before the comment, too.
    if (line.size() != kept[i].size()) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    }
    out.append(line);
    out.push_back('\n');
  }
  // The last line keeps its lack of a newline, unless it was a fence line that went.
  if (!code.empty() && code.back() != '\n' && !own.back() && !out.empty()) out.pop_back();
  return out;
}

}  // namespace marlet
