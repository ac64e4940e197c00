// Fuzz target: reformat_lines over the input's lines, with and without fences. Every input line
// yields one output line; the only extra lines are fence pairs; UTF-8 stays UTF-8; and
// reformat_buffer agrees with reformat_lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "invariants.h"
#include "python_line_tokenizer.h"

using namespace marlet;

namespace {

enum class Fence { None, Off, On };

// Whether a line reads as a fence line. Trailing white space does not count: output lines lose
// theirs (a line left as it is loses a final carriage return).
Fence fence_of(std::string_view line) {
  line = rtrim(line);
  std::size_t n = 0;
  while (n < line.size() && is_blank(static_cast<unsigned char>(line[n]))) ++n;
  line.remove_prefix(n);
  if (line == "#             fmt: off") return Fence::Off;
  if (line == "#             fmt: on") return Fence::On;
  return Fence::None;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = fuzz::split(text, '\n');
  std::size_t plain_in = 0, off_in = 0, on_in = 0;
  for (const std::string& line : lines) {
    const Fence f = fence_of(line);
    (f == Fence::Off ? off_in : f == Fence::On ? on_in : plain_in)++;
  }
  const bool utf8 = fuzz::is_valid_utf8(text);
  const PythonLineTokenizer t;
  for (const bool tag : {false, true}) {
    const std::vector<std::string> out = t.reformat_lines(lines, tag, false);
    std::size_t plain_out = 0, off_out = 0, on_out = 0;
    std::string joined;
    for (const std::string& line : out) {
      const Fence f = fence_of(line);
      (f == Fence::Off ? off_out : f == Fence::On ? on_out : plain_out)++;
      joined += line;
      joined += '\n';
    }
    fuzz::check(plain_out == plain_in, "every input line yields one output line");
    fuzz::check(off_out - off_in == on_out - on_in, "fence lines come in pairs");
    fuzz::check(off_out >= off_in && on_out >= on_in, "no fence line is lost");
    if (utf8) fuzz::check(fuzz::is_valid_utf8(joined), "UTF-8 in gives UTF-8 out");
    fuzz::check(t.reformat_buffer(text, tag, false) == joined,
                "reformat_buffer agrees with reformat_lines");
  }
  return 0;
}
