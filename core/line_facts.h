// Internal: what fence placement knows of each line (its bracket depths, whether it goes on,
// its directives and what it leads), and the token tests behind those facts. The line scan
// (line_scan.h) computes them for both layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marlet {

// What the first token of a line says about the statement it may start.
enum class LineLead : std::uint8_t {
  Other,            // anything else, including a line that continues a statement
  Blank,            // no content
  Comment,          // only a comment
  Decorator,        // "@"
  AlternateHeader,  // elif, else, except, finally: a clause that continues a compound statement
  SoftKeyword,      // match or case, which lead a header when a colon follows at depth 0
  Import,           // import or from
};

// Facts about one input line that the fence placement needs.
struct LineFacts {
  std::int32_t depth_before = 0;  // brackets open at the start of the line
  std::int32_t depth_after = 0;   // brackets open at its end
  bool continued = false;         // starts inside a string literal or after a backslash
  bool continues = false;         // ends in a backslash or inside a string literal
  bool directive = false;         // holds a formatter directive comment (fmt: or yapf:)
  bool colon_at_depth0 = false;   // holds a ":" token outside brackets
  bool comment_only = false;      // its content is a comment and nothing else (not so when the
                                  // line starts inside a string literal)
  bool unsure = false;            // the line scan may have lost track of strings by its start
  LineLead lead = LineLead::Other;
};

// True for a line that holds a comment and nothing else between statements (not inside a
// bracket or a string, not after a backslash): only such a line can be a fence line.
inline bool is_statement_comment(const LineFacts& facts) noexcept {
  return facts.comment_only && !facts.continued && facts.depth_before == 0;
}

// What a line whose first tokens (at least one) are `tokens` leads.
inline LineLead lead_of(const std::string_view* tokens, std::size_t count) noexcept {
  const std::string_view first = tokens[0];
  if (first.empty()) return LineLead::Other;
  switch (first[0]) {
    case '#':
      return LineLead::Comment;
    case '@':
      return LineLead::Decorator;
    case 'e':
      return first == "elif" || first == "else" || first == "except" ? LineLead::AlternateHeader
                                                                     : LineLead::Other;
    case 'f':
      if (first == "from") return LineLead::Import;
      return first == "finally" ? LineLead::AlternateHeader : LineLead::Other;
    case 'i':
      return first == "import" ? LineLead::Import : LineLead::Other;
    case 'l':  // lazy imports (Python 3.15)
      return first == "lazy" && count > 1 && (tokens[1] == "import" || tokens[1] == "from")
                 ? LineLead::Import
                 : LineLead::Other;
    case 'm':
    case 'c':
      return first == "match" || first == "case" ? LineLead::SoftKeyword : LineLead::Other;
    default:
      return LineLead::Other;
  }
}

// True for a comment that another formatter may read as a directive (fmt: off, on, skip, or
// yapf: disable, enable).
inline bool is_directive_comment(std::string_view token) noexcept {
  return !token.empty() && token[0] == '#' &&
         (token.find("fmt:") != std::string_view::npos ||
          token.find("yapf:") != std::string_view::npos);
}

}  // namespace marlet
