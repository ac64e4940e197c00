// PythonLineTokenizer: tokenizes Python source one line at a time and lines up runs of
// similar consecutive lines into columns.
//
// The core needs no Python interpreter. All text is UTF-8 held in byte strings, and every
// position, length and width counts bytes. The class keeps no state: every member function is
// a plain function of its arguments, and the only shared data are immutable lookup tables that
// are built once, on first use, safely under concurrent first calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlet {

// The tokens of one line, in source order.
using TokenList = std::vector<std::string>;

// The shape class of a token: identifiers, strings and numbers are wildcards when two lines are
// compared; every other token must match exactly.
enum class TokenClass : std::uint8_t { Identifier, String, Number, Exact };

// A string literal left open at the end of a line: its quote byte (0 when none is open),
// whether it was opened by three quotes, whether it is raw, and for an f-string or template
// string, what is still open inside its replacement fields.
struct OpenString {
  char quote = 0;
  bool triple = false;
  bool interpolated = false;  // an f-string or a template string: it has replacement fields
  bool raw = false;
  // Innermost last, one byte each: 'F' a field's expression, 'S' its format specifier, a
  // bracket of the expression, or a literal nested in the expression (see tokenize.cc).
  std::string inside;

  bool is_open() const noexcept { return quote != 0; }
};

// What the tokenizer found at the end of a line, beyond the tokens themselves.
struct LineEnd {
  OpenString open;         // the string literal that continues on the next line, if any
  bool continues = false;  // the line ends in a backslash continuation
};

// The record of one input line while a buffer is reformatted. The views refer to the caller's
// text, which outlives the record; the tokens live in the Block that holds the record.
struct LineRecord {
  std::int32_t index = 0;             // 0-based position of the line in the input
  std::string_view line;              // the input line, unchanged
  std::string_view indent;            // its leading run of spaces and tabs
  std::string_view content;           // the line without its indent
  std::uint32_t first_token = 0;      // position of its first token in the Block's store
  std::uint32_t token_count = 0;      // number of tokens of `content`
  std::size_t token_bytes = 0;        // sum of the token lengths (the line without spacing)
  bool follows_continuation = false;  // the line before it ends in a backslash continuation
  bool ends_in_continuation = false;  // it ends in a backslash continuation itself
};

// A run of consecutive records with the same indent and token pattern, aligned together. It
// owns the tokens of its records. The pattern of a line is its token classes, with the text of
// every Exact token; lines join a Block by their pattern equal to that of its first record,
// whose classes are kept once they are needed.
struct Block {
  std::vector<LineRecord> records;
  std::vector<std::string_view> tokens;
  std::vector<TokenClass> first_classes;  // classes of the first record's tokens, or empty

  bool empty() const noexcept { return records.empty(); }
  // Drops every record and its tokens but keeps the storage for the next run; tokens behind
  // the last record (those of a line not taken in yet) are kept, moved to the front.
  void drop_records() noexcept {
    const std::size_t kept_from =
        records.empty() ? 0 : records.back().first_token + records.back().token_count;
    const std::size_t kept = tokens.size() - kept_from;
    // A line's few tokens: a plain loop beats a call to memmove.
    for (std::size_t j = 0; j < kept; ++j) tokens[j] = tokens[kept_from + j];
    tokens.resize(kept);
    records.clear();
    first_classes.clear();
  }
};

class PythonLineTokenizer {
 public:
  // Cuts one line into tokens: comments, string literals (with their prefix), words, numbers,
  // operators and single bytes. White space between tokens is dropped; nothing else is.
  TokenList tokenize(std::string_view line) const;

  // Re-spaces a line's tokens: every token after the first gets "" or " " in front of it.
  TokenList format_tokens(const TokenList& tokens) const;

  // Joins tokens into one line, formatting them first unless `skip_formatting`, padding each to
  // its column width when widths and justifications ('L', 'R', 'C') cover every token, and
  // removing trailing white space.
  std::string join_tokens(const TokenList& tokens, const std::vector<std::int32_t>& widths,
                          const std::vector<char>& justifications, bool skip_formatting) const;

  // True when both lists have the same shape: equal length, equal classes position by position,
  // and equal text wherever the class is Exact.
  bool tokens_match(const TokenList& a, const TokenList& b) const;

  // Reformats a whole text: splits it at newlines, aligns it with reformat_lines and ends every
  // output line with "\n".
  std::string reformat_buffer(std::string_view code, bool add_fmt_tag = false,
                              bool debug = false) const;

  // Reformats a list of lines: aligns runs of consecutive lines with the same indent, token
  // pattern and nearly the same length into columns, optionally fenced with fmt: off/on lines.
  std::vector<std::string> reformat_lines(const std::vector<std::string>& lines,
                                          bool add_fmt_tag = false, bool debug = false) const;

  // The class of one token.
  static TokenClass classify_token(std::string_view token) noexcept;

  // True when `token` is one of the 35 Python keywords.
  static bool is_keyword(std::string_view token) noexcept;
};

// Appends the tokens of `line` to `out` as views into `line` and reports how the line ends.
LineEnd tokenize_into(std::string_view line, std::vector<std::string_view>& out);

// Finds where a string literal that is open at `from` closes, scanning as the tokenizer does;
// returns the position just after its closing quotes, or npos when it does not close on `line`.
// Then `*left_open` is the literal as it goes on to the next line: triple-quoted, continued by
// a final backslash, or with a replacement field's expression still open; or no literal
// (quote 0) when the line ends a one-quote string unterminated.
std::size_t find_string_close(std::string_view line, std::size_t from, const OpenString& open,
                              OpenString* left_open);

// Chooses the delimiter of every token after the first: `spaced[i]` becomes 1 when token i
// gets one space in front of it and 0 when it gets none. `spaced[0]` is set to 0.
void choose_delimiters(const std::string_view* tokens, std::size_t count, std::uint8_t* spaced);

}  // namespace marlet
