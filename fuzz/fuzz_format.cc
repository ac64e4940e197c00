// Fuzz target: format_source, the formatting of the marlet command. The first byte picks the
// options (fences, a line range or every kind of anchor, the layout, a line length); the rest
// is the text. One pass is its own fixpoint (the check's pass changes nothing, and the result
// formats to itself), the fence lines it adds stand in pairs, and the anchors layout changes
// nothing but spaces (and adds its own protection).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "format.h"
#include "invariants.h"
#include "reformatter.h"

using namespace marlet;

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

bool is_fence(std::string_view line, std::string_view fence) {
  std::size_t n = 0;
  while (n < line.size() && is_blank(static_cast<unsigned char>(line[n]))) ++n;
  return line.substr(n) == fence;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view code(reinterpret_cast<const char*>(data + 1), size - 1);
  FormatOptions options;
  options.add_fmt_tag = (flags & 1) != 0;
  if ((flags & 2) != 0) {
    options.line_ranges.push_back({(flags >> 2) & 7, ((flags >> 2) & 7) + 2});
  } else if ((flags & 4) != 0) {
    options.kinds = kDefaultKinds | kind_bit(Kind::Default);  // every kind, defaults too
  }
  options.layout = (flags & 32) != 0 ? Layout::Tokens : Layout::Anchors;
  static constexpr std::size_t kLineLengths[] = {88, 12, 40, 200};
  options.line_length = kLineLengths[(flags >> 6) & 3];
  const FormatResult result = format_source(code, options);
  fuzz::check(result.passes >= 1 && result.passes <= 5, "pass count");
  FormatOptions once = options;
  once.confirm = false;
  fuzz::check(format_source(code, once).text == result.text, "the check changes nothing");
  // The API and the command hand in UTF-8 whose lines end in "\n" alone; a carriage return
  // left in a line is taken away one pass at a time.
  if (code.find('\r') == std::string_view::npos && fuzz::is_valid_utf8(code)) {
    fuzz::check(result.stable, "one pass is its own fixpoint");
    if (options.line_ranges.empty()) {
      const FormatResult second = format_source(result.text, options);
      fuzz::check(second.passes == 1 && second.text == result.text, "the output settles");
    }
  }
  // Fences of marlet's own stand in pairs (the input's own may not).
  if (code.find("fmt:") != std::string_view::npos) return 0;
  int open = 0;
  std::string kept;  // the output without its own protection and without spaces
  for (std::string_view line : lines_of(result.text)) {
    if (is_fence(line, kFenceOff)) ++open;
    if (is_fence(line, kFenceOn)) --open;
    fuzz::check(open == 0 || open == 1, "fence lines stand in pairs");
    if (is_fence(line, kFenceOff) || is_fence(line, kFenceOn)) continue;
    constexpr std::string_view kSkip = "  # fmt: skip";
    if (line.size() >= kSkip.size() && line.substr(line.size() - kSkip.size()) == kSkip) {
      line.remove_suffix(kSkip.size());
    }
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line) {
      if (c != ' ') kept.push_back(c);
    }
    kept.push_back('\n');
  }
  if (options.layout == Layout::Anchors) {
    std::string before;
    for (std::string_view line : lines_of(code)) {
      // Each pass takes one carriage return from a line's end (text from the API has none).
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      for (char c : line) {
        if (c != ' ') before.push_back(c);
      }
      before.push_back('\n');
    }
    fuzz::check(kept == before, "the anchors layout changes only spaces");
  }
  return 0;
}
