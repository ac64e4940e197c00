// Internal: the streaming line grouper and Block aligner behind reformat_buffer and
// reformat_lines, and the trace it can leave for a caller that places fences itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "python_line_tokenizer.h"

namespace marlet {

struct LineScan;

// The formatter-suppression comment lines that fence an aligned run.
inline constexpr std::string_view kFenceOff = "#             fmt: off";
inline constexpr std::string_view kFenceOn = "#             fmt: on";

// The output lines of one call, in one buffer; every line is followed by "\n". When
// `keep_ends` is set, `ends` holds the end offset of every line, so that lines holding "\n"
// themselves can be told apart from line ends.
struct LineSink {
  std::string text;
  std::vector<std::size_t> ends;
  bool keep_ends = false;

  void end_line() {
    if (keep_ends) ends.push_back(text.size());
    text.push_back('\n');
  }
  void add_line(std::string_view line) {
    text.append(line.data(), line.size());
    end_line();
  }
  void add_line(std::string_view indent, std::string_view rest) {
    text.append(indent.data(), indent.size());
    add_line(rest);
  }
};

// A comment line that turns formatting off or on again for Black and Ruff.
enum class FmtDirective { None, Off, On };

// Recognises a comment line `#`, optional white space, `fmt:`, optional white space, `off` or
// `on`, optional trailing white space.
FmtDirective fmt_directive(std::string_view content) noexcept;

// A run of lines that the aligner protects with fences: an aligned Block of two or more lines,
// or a one-line compound statement alone in its Block.
struct AlignedRun {
  enum class Kind : std::uint8_t { Aligned, Compound };
  std::uint32_t first = 0;  // index of its first input line
  std::uint32_t last = 0;   // index of its last input line
  Kind kind = Kind::Aligned;
};

// Left by a Reformatter that traces: every run in input order. A tracing Reformatter writes
// no fence lines, so output line i is input line i; the facts of the lines that fence
// placement reads come from the line scan (line_scan.h), as in the anchors layout.
struct ReformatTrace {
  std::vector<AlignedRun> runs;
};

// Calls `take(line)` for every line of `text`: the runs between newline bytes, the newline
// consumed, and a last empty run (after a final newline, or the whole of an empty text) dropped.
template <class Take>
void for_each_line(std::string_view text, Take&& take) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end =
        hit == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    take(text.substr(start, end - start));
    start = end + 1;
  }
}

// Length of the leading run of spaces and tabs of `line`.
inline std::size_t indent_length(std::string_view line) noexcept {
  static constexpr char kEightSpaces[] = "        ";
  std::size_t n = 0;
  while (n + 8 <= line.size() && std::memcmp(line.data() + n, kEightSpaces, 8) == 0) n += 8;
  while (n < line.size() && is_blank(static_cast<unsigned char>(line[n]))) ++n;
  return n;
}

// The line without a final carriage return.
inline std::string_view without_final_cr(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Groups lines into Blocks as they are fed and writes each Block, aligned and fenced, to the
// sink as soon as a line breaks it.
class Reformatter {
 public:
  // With `keep_page_breaks`, a line whose leading white space holds a form feed is kept as
  // written; otherwise such a line is content like any other (reformat_buffer's rule).
  Reformatter(bool add_fmt_tag, bool debug, LineSink& out, ReformatTrace* trace = nullptr,
              bool keep_page_breaks = false)
      : add_fmt_tag_(add_fmt_tag),
        debug_(debug),
        keep_page_breaks_(keep_page_breaks),
        out_(out),
        trace_(trace) {}

  // Takes the next input line.
  void feed(std::string_view line) { take<false>(line, nullptr); }

  // Takes the next input line with its tokens from `scan`, the line scan of the lines fed
  // (their final carriage returns aside: line i of it is the i-th line fed), instead of
  // cutting the line again; it is grouped as feed(line) groups it. Every line of one
  // Reformatter is taken one way.
  void feed(std::string_view line, const LineScan& scan) { take<true>(line, &scan); }

  // Emits what is still open after the last line.
  void finish() { flush(add_fmt_tag_); }

  // Asks whether an aligned line reads as other tokens once re-spaced (`10000 + len(s)`
  // inside two brackets becomes `10000+len(s)`, which reads as `10000+` and `len`): then a
  // second pass over the output groups and aligns it otherwise. Only a tracing Reformatter
  // checks, and only when asked to before the first line.
  void check_respacing() noexcept { check_respacing_ = true; }
  bool respaced_otherwise() const noexcept { return respaced_otherwise_; }

 private:
  template <bool kScanned>
  void take(std::string_view line, const LineScan* scan);
  void continue_string(std::string_view line);
  LineEnd scanned_tokens(std::string_view line, const LineScan& scan, std::uint32_t i);
  void emit_verbatim(std::string_view line, const LineEnd& end);
  bool matches_block(std::string_view indent, std::size_t first_token, std::uint32_t token_count,
                     std::size_t token_bytes);
  void flush(bool fences);
  void emit_single(const LineRecord& r);
  void emit_columns(bool fences);
  void check_respaced(const std::string_view* tokens, const std::uint8_t* spaced,
                      std::size_t columns, std::size_t floor);

  const bool add_fmt_tag_;
  const bool debug_;
  const bool keep_page_breaks_;
  LineSink& out_;
  ReformatTrace* const trace_;
  std::int32_t next_index_ = 0;
  OpenString open_;                    // the string literal the next line starts in, if any
  bool in_fmt_off_ = false;            // inside a fmt: off region
  bool follows_continuation_ = false;  // the previous line ends in a backslash continuation
  bool check_respacing_ = false;
  bool respaced_otherwise_ = false;  // an aligned line reads as other tokens
  Block block_;
  std::vector<std::string_view> scratch_;  // tokens of lines that are left as they are
  std::vector<std::uint8_t> spaced_;
  std::vector<std::size_t> widths_;
  std::vector<std::string_view> reread_;  // the tokens of an aligned line, read again
};

}  // namespace marlet
