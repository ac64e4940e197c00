// Buffer reformatting: line records, grouping into Blocks, Block alignment and the entries for
// a list of lines and for a whole text.
//
// Lines are processed as a stream: each line is tokenized once, compared with the first record
// of the open Block, and the Block is emitted as soon as a line breaks it. Only the open Block
// is held in memory, and every output line is written straight into one output buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "layout.h"
#include "line_scan.h"
#include "python_line_tokenizer.h"
#include "reformatter.h"

namespace marlet {
namespace {

// Largest difference in token bytes between a Block's first line and a line that joins it.
constexpr std::int64_t kLengthTolerance = 10;

// Position in `s` of the colon that closes a compound statement header, scanning past
// brackets and string literals; npos when the line holds none.
std::size_t find_header_colon(std::string_view s) noexcept {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if ((c == '"' || c == '\'') && !escaped) {
      if (!in_string) {
        in_string = true;
        quote = c;
      } else if (c == quote) {
        in_string = false;
      }
    } else if (c == '\\' && !escaped) {
      escaped = true;
      continue;
    } else if (!in_string) {
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
      } else if (c == ':' && depth == 0) {
        return i;
      }
    }
    escaped = false;
  }
  return std::string_view::npos;
}

// True when `content` is a compound statement header with its body on the same line, such as
// `if x: return y`.
bool is_one_line_compound(std::string_view content) noexcept {
  static constexpr std::string_view compound_openers[] = {
      "if ", "elif ", "else:", "for ", "def ", "class "};
  if (content.empty()) return false;
  switch (content[0]) {  // most lines start with none of the openers' first letters
    case 'i':
    case 'e':
    case 'f':
    case 'd':
    case 'c':
      break;
    default:
      return false;
  }
  std::string_view opener;
  for (std::string_view o : compound_openers) {
    if (content.substr(0, o.size()) == o) {
      opener = o;
      break;
    }
  }
  if (opener.empty()) return false;
  std::size_t colon = 4;  // "else:" holds its own colon
  if (opener != "else:") {
    // Most headers hold one colon, the last thing on the line (`def f(self):`): then no body
    // can follow whichever colon closes the header, and the scan is not needed.
    const std::size_t first_colon = content.find(':');
    if (first_colon == std::string_view::npos || first_colon + 1 == rtrim(content).size()) {
      return false;
    }
    colon = find_header_colon(content);
    if (colon == std::string_view::npos) return false;
  }
  for (std::size_t i = colon + 1; i < content.size(); ++i) {
    const auto c = static_cast<unsigned char>(content[i]);
    if (!is_space(c)) return c != '#';
  }
  return false;
}

}  // namespace

// Recognises a comment line `#`, optional white space, `fmt:`, optional white space, `off` or
// `on`, optional trailing white space.
FmtDirective fmt_directive(std::string_view content) noexcept {
  if (content.empty() || content[0] != '#') return FmtDirective::None;
  std::size_t i = 1;
  const auto skip_space = [&] {
    while (i < content.size() && is_space(static_cast<unsigned char>(content[i]))) ++i;
  };
  skip_space();
  if (content.compare(i, 4, "fmt:") != 0) return FmtDirective::None;
  i += 4;
  skip_space();
  FmtDirective found;
  if (content.compare(i, 3, "off") == 0) {
    found = FmtDirective::Off;
    i += 3;
  } else if (content.compare(i, 2, "on") == 0) {
    found = FmtDirective::On;
    i += 2;
  } else {
    return FmtDirective::None;
  }
  skip_space();
  return i == content.size() ? found : FmtDirective::None;
}

// The line's tokens are cut here, or with kScanned, taken from `scan`.
template <bool kScanned>
void Reformatter::take(std::string_view line, const LineScan* scan) {
  const std::int32_t index = next_index_++;
  if (debug_) {
    std::cout.write("reformat ", 9);
    std::cout << index;
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.put('\n');
    std::cout.flush();
  }
  if constexpr (kScanned) {
    if (starts_in_string(*scan, static_cast<std::uint32_t>(index))) {
      LineEnd end;
      end.continues = ends_in_backslash(*scan, static_cast<std::uint32_t>(index));
      emit_verbatim(line, end);
      return;
    }
  } else if (open_.is_open()) {
    continue_string(line);
    return;
  }
  const std::size_t n = indent_length(line);
  const std::string_view indent = line.substr(0, n);
  const std::string_view content = line.substr(n);
  // A form feed in the leading white space (a page break) is kept, and with it the line.
  const bool page_break = keep_page_breaks_ && !content.empty() && content[0] == '\f';
  if (page_break && rtrim(content).empty()) {
    // Not a blank line to fence placement: a line of its own between statements, which no
    // region of fences reaches over (as when it was written out empty).
    if (in_fmt_off_) {
      emit_verbatim(line, LineEnd{});
      return;
    }
    flush(add_fmt_tag_);
    out_.add_line(without_final_cr(line));
    follows_continuation_ = false;
    return;
  }
  if (content.empty()) {
    if (in_fmt_off_) {
      emit_verbatim(line, LineEnd{});
      return;
    }
    flush(add_fmt_tag_);
    out_.end_line();
    follows_continuation_ = false;
    return;
  }
  // The tokens go straight behind the Block's own; they move to the front when the line
  // opens the next Block.
  const std::size_t first_token = block_.tokens.size();
  const LineEnd end = [&] {
    if constexpr (kScanned) {
      return scanned_tokens(line, *scan, static_cast<std::uint32_t>(index));
    } else {
      return tokenize_into(content, block_.tokens);
    }
  }();
  const auto token_count = static_cast<std::uint32_t>(block_.tokens.size() - first_token);
  const FmtDirective directive = fmt_directive(content);
  if (in_fmt_off_ || directive == FmtDirective::Off || end.open.is_open() || page_break) {
    block_.tokens.resize(first_token);
    if (directive != FmtDirective::None) in_fmt_off_ = directive == FmtDirective::Off;
    emit_verbatim(line, end);
    return;
  }
  std::size_t token_bytes = 0;
  for (std::size_t j = first_token; j < block_.tokens.size(); ++j) {
    token_bytes += block_.tokens[j].size();
  }
  std::size_t kept_first = first_token;
  if (!block_.empty() && !matches_block(indent, first_token, token_count, token_bytes)) {
    flush(add_fmt_tag_);  // keeps the new line's tokens, now the only ones
    kept_first = 0;
  }
  // Filled in place: building the record elsewhere and copying it costs more than the rest.
  LineRecord& record = block_.records.emplace_back();
  record.index = index;
  record.line = line;
  record.indent = indent;
  record.content = content;
  record.first_token = static_cast<std::uint32_t>(kept_first);
  record.token_count = token_count;
  record.token_bytes = token_bytes;
  record.follows_continuation = follows_continuation_;
  record.ends_in_continuation = end.continues;
  follows_continuation_ = end.continues;
}

template void Reformatter::take<false>(std::string_view line, const LineScan* scan);
template void Reformatter::take<true>(std::string_view line, const LineScan* scan);

// A line that starts inside a string literal opened on an earlier line.
void Reformatter::continue_string(std::string_view line) {
  LineEnd end;
  const std::size_t close = find_string_close(line, 0, open_, &end.open);
  scratch_.clear();
  if (close != std::string_view::npos) {
    end = tokenize_into(line.substr(close), scratch_);
  }
  emit_verbatim(line, end);
}

// Appends the tokens that `scan` read on line `i` (which starts outside any string literal)
// to the Block's store, as tokenize_into would cut the line without its indent: the code
// tokens, then the comment to the line's end. Only whether the line ends inside a string
// literal is told, not which: the scan follows the literal on.
LineEnd Reformatter::scanned_tokens(std::string_view line, const LineScan& scan, std::uint32_t i) {
  const ScannedLine& L = scan.info[i];
  const Tok* t = scan.tokens(i);
  for (std::uint32_t k = 0; k < L.tok_count; ++k) {
    block_.tokens.emplace_back(line.data() + t[k].begin, t[k].end - t[k].begin);
  }
  if (L.comment >= 0) block_.tokens.push_back(line.substr(static_cast<std::size_t>(L.comment)));
  LineEnd end;
  end.continues = ends_in_backslash(scan, i);
  if (scan.facts[i].continues && !end.continues) end.open.quote = '"';
  return end;
}

// Emits a line byte for byte (but for a final carriage return), after the open Block.
void Reformatter::emit_verbatim(std::string_view line, const LineEnd& end) {
  flush(add_fmt_tag_);
  out_.add_line(without_final_cr(line));
  open_ = end.open;
  follows_continuation_ = end.continues;
}

// True when a line with this indent and these tokens, which stand behind the Block's own, may
// join the open Block.
bool Reformatter::matches_block(std::string_view indent, std::size_t first_token,
                                std::uint32_t token_count, std::size_t token_bytes) {
  const LineRecord& first = block_.records.front();
  if (first.indent != indent || first.token_count != token_count) return false;
  const auto a = static_cast<std::int64_t>(first.token_bytes);
  const auto b = static_cast<std::int64_t>(token_bytes);
  if (a - b > kLengthTolerance || b - a > kLengthTolerance) return false;
  const std::string_view* theirs = block_.tokens.data() + first.first_token;
  const std::string_view* ours = block_.tokens.data() + first_token;
  if (block_.first_classes.empty()) {
    for (std::uint32_t j = 0; j < first.token_count; ++j) {
      block_.first_classes.push_back(PythonLineTokenizer::classify_token(theirs[j]));
    }
  }
  for (std::uint32_t j = 0; j < token_count; ++j) {
    const TokenClass c = block_.first_classes[j];
    if (c != PythonLineTokenizer::classify_token(ours[j])) return false;
    if (c == TokenClass::Exact && theirs[j] != ours[j]) return false;
  }
  return true;
}

// Emits the open Block, if any, and empties it; the tokens of a line not taken in yet stay.
void Reformatter::flush(bool fences) {
  if (block_.empty()) return;
  if (block_.records.size() == 1) {
    emit_single(block_.records.front());
  } else {
    if (trace_ != nullptr) {
      trace_->runs.push_back({static_cast<std::uint32_t>(block_.records.front().index),
                              static_cast<std::uint32_t>(block_.records.back().index),
                              AlignedRun::Kind::Aligned});
    }
    emit_columns(fences && trace_ == nullptr);
  }
  block_.drop_records();
}

// A line alone in its Block: passed through without trailing white space, and fenced when
// it is a one-line compound statement.
void Reformatter::emit_single(const LineRecord& r) {
  const std::string_view trimmed = rtrim(r.line);
  if (trace_ != nullptr) {
    if (is_one_line_compound(r.content)) {
      const auto at = static_cast<std::uint32_t>(r.index);
      trace_->runs.push_back({at, at, AlignedRun::Kind::Compound});
    }
    out_.add_line(trimmed);
    return;
  }
  const bool fenced =
      is_one_line_compound(r.content) && !r.follows_continuation && !r.ends_in_continuation;
  if (fenced) out_.add_line(r.indent, kFenceOff);
  out_.add_line(trimmed);
  if (fenced) out_.add_line(r.indent, kFenceOn);
}

// Several lines of one shape: re-spaced, and every token padded to its column's width.
void Reformatter::emit_columns(bool fences) {
  const std::vector<LineRecord>& records = block_.records;
  const std::size_t columns = records.front().token_count;
  spaced_.resize(records.size() * columns);
  widths_.assign(columns, 0);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string_view* tokens = block_.tokens.data() + records[k].first_token;
    std::uint8_t* spaced = spaced_.data() + k * columns;
    choose_delimiters(tokens, columns, spaced);
    for (std::size_t j = 0; j < columns; ++j) {
      const std::size_t width = tokens[j].size() + spaced[j];
      if (width > widths_[j]) widths_[j] = width;
    }
  }
  fences = fences && !records.front().follows_continuation && !records.back().ends_in_continuation;
  const std::string_view indent = records.front().indent;
  if (fences) out_.add_line(indent, kFenceOff);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string_view* tokens = block_.tokens.data() + records[k].first_token;
    const std::uint8_t* spaced = spaced_.data() + k * columns;
    out_.text.append(indent);
    const std::size_t floor = out_.text.size();
    for (std::size_t j = 0; j < columns; ++j) {
      append_justified(out_.text, spaced[j] != 0, tokens[j], static_cast<std::int64_t>(widths_[j]),
                       'L');
    }
    rtrim_in_place(out_.text, floor);
    if (check_respacing_ && !respaced_otherwise_) check_respaced(tokens, spaced, columns, floor);
    out_.end_line();
  }
  if (fences) out_.add_line(indent, kFenceOn);
}

// Reads the aligned line that `out_` ends with (from `floor` on) again, when the re-spacing
// put two of its tokens side by side that stood apart in the input: only there may the
// tokenizer read them otherwise (`1` and `+` as `1+`).
void Reformatter::check_respaced(const std::string_view* tokens, const std::uint8_t* spaced,
                                 std::size_t columns, std::size_t floor) {
  bool closed = false;
  for (std::size_t j = 1; j < columns && !closed; ++j) {
    closed = spaced[j] == 0 && tokens[j - 1].size() + spaced[j - 1] == widths_[j - 1] &&
             tokens[j].data() != tokens[j - 1].data() + tokens[j - 1].size();
  }
  if (!closed) return;
  reread_.clear();
  tokenize_into(std::string_view(out_.text).substr(floor), reread_);
  respaced_otherwise_ = !std::equal(reread_.begin(), reread_.end(), tokens, tokens + columns);
}

std::string PythonLineTokenizer::reformat_buffer(std::string_view code, bool add_fmt_tag,
                                                 bool debug) const {
  LineSink sink;
  sink.text.reserve(code.size() + code.size() / 4 + 16);
  Reformatter reformatter(add_fmt_tag, debug, sink);
  for_each_line(code, [&](std::string_view line) { reformatter.feed(line); });
  reformatter.finish();
  return std::move(sink.text);
}

std::vector<std::string> PythonLineTokenizer::reformat_lines(const std::vector<std::string>& lines,
                                                             bool add_fmt_tag, bool debug) const {
  LineSink sink;
  sink.keep_ends = true;
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 1;
  sink.text.reserve(total + total / 4 + 16);
  sink.ends.reserve(lines.size() + lines.size() / 8 + 2);
  Reformatter reformatter(add_fmt_tag, debug, sink);
  for (const std::string& line : lines) reformatter.feed(line);
  reformatter.finish();
  std::vector<std::string> out;
  out.reserve(sink.ends.size());
  std::size_t start = 0;
  for (std::size_t end : sink.ends) {
    out.emplace_back(sink.text, start, end - start);
    start = end + 1;
  }
  return out;
}

}  // namespace marlet
