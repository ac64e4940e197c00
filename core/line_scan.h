// Internal: the line facts of the anchors layout. Every line is cut into tokens by the line
// tokenizer, which follows strings, f-strings and template strings over lines; brackets are
// followed across lines, so each line knows whether it is a one-line statement or a one-line
// element of the bracket open at its start, and the facts that fence placement needs. A scan
// can be kept, for the scan of the next pass's text to take over its unchanged lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "display_width.h"
#include "line_facts.h"
#include "reformatter.h"

namespace marlet {

// A token of a line: its bytes and the brackets open in front of it.
struct Tok {
  std::uint32_t begin;
  std::uint32_t end;
  std::int32_t depth;
};

// What the scan gives for one line.
struct ScannedLine {
  std::uint32_t tok_begin = 0;  // code tokens (the comment not among them) in the store
  std::uint32_t tok_count = 0;
  std::uint32_t indent = 0;    // bytes of indentation
  std::int32_t comment = -1;   // where a trailing comment's "#" stands
  std::uint32_t code_end = 0;  // just after the last code token
  std::uint32_t bracket = 0;   // id of the bracket open at its start (0: none)
  std::uint32_t elem_end = 0;  // an element's tokens, its own trailing comma not counted
  std::uint32_t width = 0;     // display width of the line as written
  char bracket_char = 0;
  bool statement = false;   // a one-line statement
  bool element = false;     // a one-line element of the bracket open at its start
  bool header = false;      // a statement that leads a compound statement's header
  bool def_params = false;  // an element of a definition's parameter list
  bool excluded = false;    // a user's directive holds it, or no fence could protect it
  bool ascii = true;
  std::uint32_t statement_line = 0;  // the first line of the statement it belongs to
};

// A bracket's flags: it holds a call's arguments or a subscript (it follows a name or a
// closing bracket), and its opener ends its line.
inline constexpr std::uint8_t kBracketCall = 1;
inline constexpr std::uint8_t kBracketOpensLine = 2;

// The scanned lines of one text. `lines` and `facts` belong to the caller.
struct LineScan {
  LineScan(std::vector<std::string_view>& lines_in, std::vector<LineFacts>& facts_in)
      : lines(lines_in), facts(facts_in) {}

  std::vector<std::string_view>& lines;
  std::vector<LineFacts>& facts;  // per line, as fence placement needs them
  std::vector<ScannedLine> info;  // per line
  std::vector<Tok> toks;          // every line's code tokens, line after line
  // Per bracket id (0: none), kBracket* flags.
  std::vector<std::uint8_t> brackets{0};
  bool any_directive = false;  // some line ends in a comment another formatter reads

  std::string_view text(const Tok& t, std::uint32_t line) const {
    return lines[line].substr(t.begin, t.end - t.begin);
  }
  const Tok* tokens(std::uint32_t line) const { return toks.data() + info[line].tok_begin; }

  // The display width of bytes from..to of a line.
  std::uint32_t width_of(std::uint32_t line, std::uint32_t from, std::uint32_t to) const {
    if (info[line].ascii) return to - from;
    return static_cast<std::uint32_t>(display_width(lines[line].substr(from, to - from)));
  }
};

// The scan of one text, kept so that the scan of another text (the output of the pass that
// scanned it) takes over what it read of a line that is the same, at the same index, and
// whose scan starts in the same state: what it reads there is what it read before.
struct ScanMemo {
  // The scanner's state at the start of a line, where that line starts outside any string
  // literal or inside one without replacement fields (`plain`); otherwise only `plain` counts.
  struct Start {
    std::uint32_t top = 0;    // the innermost open bracket's id (0: none)
    std::uint32_t depth = 0;  // brackets open
    std::uint32_t next_bracket = 1;
    std::uint32_t statement_line = 0;
    char quote = 0;  // the open string literal's quote (0: none), whether tripled and raw
    bool triple = false;
    bool raw = false;
    bool plain = true;
    bool follows_continuation = false;
    bool starts_element = false;
    bool statement_is_def = false;
    bool unsure = false;
  };
  // Per bracket id: the bracket open around it, its character, and whether it holds a
  // definition's parameters.
  struct Link {
    std::uint32_t parent;
    char c;
    bool def_params;
  };

  std::vector<std::string_view> lines;  // views of the scanned text, which must outlive it
  std::vector<ScannedLine> info;        // as scanned, before any line is excluded
  std::vector<LineFacts> facts;
  std::vector<Tok> toks;
  std::vector<std::uint8_t> brackets;
  std::vector<Start> starts;  // per line, and once more for the end of the text
  std::vector<Link> links{{0, 0, false}};
};

// Scans every line of `scan.lines` into `scan` (its facts sized to the lines). With `before`,
// the scan of another text, a line that reads as it did there is taken over from it; with
// `keep`, this scan is kept there for the next one.
void scan_lines(LineScan& scan, const ScanMemo* before = nullptr, ScanMemo* keep = nullptr);

// Scans every line of `scan.lines` for what the tokens layout reads alone: the facts and the
// tokens (with where a trailing comment starts) are those scan_lines gives, the rest of
// `info`, the tokens' depths and the brackets are not read.
void scan_facts_and_tokens(LineScan& scan);

// The facts of `lines` as scan_lines gives them (a final carriage return of a line not read),
// where nothing else of the scan is needed.
std::vector<LineFacts> scan_facts(const std::vector<std::string_view>& lines);

// True when line `i` of `scan` ends in a backslash continuation.
inline bool ends_in_backslash(const LineScan& scan, std::uint32_t i) noexcept {
  const ScannedLine& L = scan.info[i];
  if (L.comment >= 0 || L.tok_count == 0) return false;
  const Tok& last = scan.tokens(i)[L.tok_count - 1];
  return last.end - last.begin == 1 && scan.lines[i][last.begin] == '\\';
}

// True when line `i` of `scan` starts inside a string literal that an earlier line opened.
inline bool starts_in_string(const LineScan& scan, std::uint32_t i) noexcept {
  return i > 0 && scan.facts[i - 1].continues && !ends_in_backslash(scan, i - 1);
}

// Fills `kept` with the lines of `scan` that `keep` marks (1), as scan_lines gives them for
// those lines alone, provided every line left out is a comment line between statements
// (is_statement_comment), whose going changes nothing of the others. The tokens move over.
void keep_lines(LineScan& scan, const std::vector<std::uint8_t>& keep, LineScan& kept);

// Copies what `from` read (the facts and scan of every line, the tokens, the brackets) into
// `to`, whose lines are the same.
void copy_scan(const LineScan& from, LineScan& to);

// Leaves the lines of the user's regions, as Black and Ruff read them, out of every run (see
// user_regions in fences.h; `own_apart`: marlet's own fence lines open none).
void exclude_user_regions(LineScan& scan, bool own_apart);

// True when every byte of `text` is ASCII.
bool is_ascii(std::string_view text) noexcept;

// A name as Python reads it, non-ASCII ones included (`größe`, `名前`), and no keyword. The
// line tokenizer takes every byte of a multi-byte character into a word.
bool is_name(std::string_view t) noexcept;

inline bool is_opener(std::string_view t) noexcept {
  return t.size() == 1 && (t[0] == '(' || t[0] == '[' || t[0] == '{');
}

inline bool is_closer(std::string_view t) noexcept {
  return t.size() == 1 && (t[0] == ')' || t[0] == ']' || t[0] == '}');
}

}  // namespace marlet
