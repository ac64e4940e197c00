// Internal: a lexer of whole Python texts that follows CPython's tokenizer, for the token-stream
// check. It yields the tokens the parser sees (comments and blank lines dropped) and stops
// with Unknown wherever the text leaves what it models or is not valid Python lexically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "token_check.h"

namespace marlet {

// The kind of a lexer token.
enum class LexKind : std::uint8_t {
  Indent,    // the indentation of a logical line, as written (possibly empty)
  Newline,   // the end of a logical line
  Name,      // a name or keyword
  Number,    // a numeric literal
  String,    // a string literal with its prefix; an f-string or template string as a whole
  Operator,  // an operator or delimiter
  End,       // the end of the text
  Unknown,   // a construct the lexer does not model, or a lexical error; nothing follows
};

// One token: its kind and its text, a view into the lexed text.
struct LexToken {
  LexKind kind = LexKind::End;
  std::string_view text;

  bool operator==(const LexToken& other) const noexcept {
    return kind == other.kind && text == other.text;
  }
  bool operator!=(const LexToken& other) const noexcept { return !(*this == other); }
};

// The rules for string literals, which change between versions.
struct StringRules {
  bool nested_fstrings = false;   // f-string fields may hold any string literal (3.12+)
  bool template_strings = false;  // t"" is a template string (3.14+), not a name and a string
};

// The string rules of `version`.
constexpr StringRules rules_for(PythonVersion version) noexcept {
  return {version.minor >= 12, version.minor >= 14};
}

class LexedText;

// Reads the tokens of one text, one call at a time.
class PythonLexer {
 public:
  // A lexer over `text` (UTF-8) with the rules of `version`; the text must outlive it.
  PythonLexer(std::string_view text, PythonVersion version);

  // The next token. After End or Unknown, every further call gives the same token again.
  LexToken next();

  // Where the next token is looked for.
  std::size_t position() const noexcept { return p_; }
  // True at the start of a physical line that does not continue another (or of the text).
  bool at_line_start() const noexcept { return at_line_start_ && !stopped_; }
  // False when the text holds what the lexer never reads (a NUL byte, a lone "\r").
  bool next_is_readable() const noexcept { return !stopped_; }
  // True once the lexer has read something that a newer Python version splits into other
  // tokens (a template string before 3.14, an f-string that 3.12 reads to another end).
  bool reads_differently_in_newer_versions() const noexcept { return newer_reads_differently_; }
  // Goes on in `text` at `position` with the state reached so far: for a text that holds,
  // before `position`, what the lexed text holds before the current position.
  void move_to(std::string_view text, std::size_t position) noexcept {
    s_ = text;
    p_ = position;
  }

 private:
  friend class LexedText;

  // The width of an indent in columns, with tabs to multiples of 8 and with tabs as one.
  struct Column {
    int tab8;
    int tab1;
  };

  // A lexer over `text`, already found readable, at `position`, the start of a logical line
  // whose open indentation levels are `indents`.
  PythonLexer(std::string_view text, StringRules rules, std::size_t position, const Column* indents,
              std::size_t indent_count);

  LexToken unknown();
  // Follows the indent of a new logical line; false where Python reports an indentation error.
  bool indentation_is_consistent(std::string_view indent);
  // The token of `kind` from the current position to `to`, which the lexer moves on to.
  LexToken token(LexKind kind, std::size_t to) noexcept {
    const LexToken result{kind, std::string_view(s_.data() + p_, to - p_)};
    p_ = to;
    line_has_tokens_ = true;
    return result;
  }
  LexToken name_or_string();
  LexToken number();
  // The string literal whose prefix starts at the current position and whose quote is at
  // `quote_at`.
  LexToken string(std::size_t quote_at);
  LexToken operator_or_bracket();
  // End of the string literal with its prefix at `prefix_at` and its opening quote at
  // `quote_at`, read by the rules of the version, or npos when it does not close.
  std::size_t literal_end(std::size_t prefix_at, std::size_t quote_at, int depth,
                          StringRules rules) const;
  // End of a plain string literal whose body starts at `i`, or npos when it does not close.
  std::size_t plain_string_end(std::size_t i, char quote, bool triple) const;
  // End of an f-string literal read by the 3.12 rules, or npos.
  std::size_t fstring_end(std::size_t i, char quote, bool triple, bool raw, int depth,
                          StringRules rules) const;
  // End of a string literal nested in an f-string's replacement field, or npos.
  std::size_t nested_string_end(std::size_t name_at, std::size_t quote_at, bool triple_outer,
                                int depth, StringRules rules) const;

  std::string_view s_;
  std::size_t p_ = 0;
  // True when `word`, which stands right before a quote, is a string prefix by `rules`.
  static bool is_prefix(std::string_view word, StringRules rules) noexcept {
    return is_string_prefix(word) && (rules.template_strings || !is_template_prefix(word));
  }

  StringRules rules_;
  bool newer_reads_differently_ = false;
  bool at_line_start_ = true;     // a new physical line starts here, not a continuation
  bool line_has_tokens_ = false;  // the current logical line has given a token
  bool stopped_ = false;
  LexToken last_;                        // what every call gives once stopped: End or Unknown
  std::vector<char> brackets_;           // the open brackets, innermost last
  std::vector<Column> indents_{{0, 0}};  // the open indentation levels, innermost last
  std::uint32_t indent_changes_ = 0;     // counts the changes to `indents_`
};

// One lexing of a whole text, kept as the state the lexer was in at the start of each logical
// line, so that a comparison can take up the lexing at any of them.
class LexedText {
 public:
  // Lexes all of `text` (which must outlive this) by the rules of `version`.
  LexedText(std::string_view text, PythonVersion version);

  std::string_view text() const noexcept { return text_; }
  PythonVersion version() const noexcept { return version_; }
  // False when the lexer could not read the text at all (see next_is_readable).
  bool readable() const noexcept { return readable_; }
  // True when the lexing reached the end of the text, false when it stopped with Unknown.
  bool ended() const noexcept { return ended_; }
  // Whether the text holds what a newer version reads differently, up to where it stopped.
  bool reads_differently_in_newer_versions() const noexcept { return newer_; }
  // The number of logical line starts passed, the start of the text first.
  std::size_t line_starts() const noexcept { return starts_.size(); }
  // Where the `k`th logical line start is.
  std::size_t start(std::size_t k) const noexcept { return starts_[k].position; }
  // The index of the last line start before `position` (there is always one: the first).
  std::size_t last_start_before(std::size_t position) const noexcept;
  // The index of the line start at `position`, or line_starts() when there is none.
  std::size_t start_at(std::size_t position) const noexcept;
  // A lexer in the state of line start `k`, reading `text` from `position` on (by default,
  // the lexed text where the line starts).
  PythonLexer lexer_at(std::size_t k) const { return lexer_at(k, text_, starts_[k].position); }
  PythonLexer lexer_at(std::size_t k, std::string_view text, std::size_t position) const;

 private:
  struct Start {
    std::size_t position;
    std::uint32_t indent_from;  // its indentation levels: indents_[indent_from, +indent_count)
    std::uint32_t indent_count;
  };
  std::string_view text_;
  PythonVersion version_;
  bool readable_ = false;
  bool ended_ = false;
  bool newer_ = false;
  std::vector<Start> starts_;
  std::vector<PythonLexer::Column> indents_;
};

// compare_token_streams of the lexed `before` (by its version's rules) and `after`.
TokenCheck compare_token_streams(const LexedText& before, std::string_view after);

// compare_token_streams_up_to_newest of the lexed `before` (by the running version's rules)
// and `after`.
TokenCheck compare_token_streams_up_to_newest(const LexedText& before, std::string_view after);

}  // namespace marlet
