// Which lines of the anchors layout may change where protection is wanted: marlet's own
// `# fmt: skip` is taken off definition headers whose parameters it aligned (but for those the
// caller names the user's), statements that hold a user's directive are kept, and with
// protection only lines that a fence (or a definition's `# fmt: skip`, where Black leaves the
// code around the header as it was) can protect take part in runs.

#include "protect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "anchors.h"
#include "byte_classes.h"
#include "display_width.h"
#include "fences.h"

namespace marlet {
namespace {

// True when lines from..to hold a parameter whose type stands after a gap wider than one
// space: padding that marlet put there, in a run it aligned (and the header may have been
// edited since).
bool aligned_parameters(const LineScan& scan, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i <= to; ++i) {
    const ScannedLine& L = scan.info[i];
    if (!L.element || !L.def_params) continue;
    const Tok* t = scan.tokens(i);
    for (std::uint32_t k = 0; k + 1 < L.elem_end; ++k) {
      const std::string_view s = scan.text(t[k], i);
      if (t[k].depth != t[0].depth) continue;
      if (s == "=") break;
      if (s == ":") {
        if (t[k + 1].begin - t[k].end > 1) return true;
        break;
      }
    }
  }
  return false;
}

bool opens_definition(const LineScan& scan, std::uint32_t line) {
  const ScannedLine& L = scan.info[line];
  if (L.tok_count == 0) return false;
  const std::string_view first = scan.text(scan.tokens(line)[0], line);
  return first == "def" || first == "class" ||
         (first == "async" && L.tok_count > 1 && scan.text(scan.tokens(line)[1], line) == "def");
}

// The last code token of a line, or "".
std::string_view last_token(const LineScan& scan, std::uint32_t line, std::uint32_t back = 0) {
  const ScannedLine& L = scan.info[line];
  if (L.tok_count <= back) return {};
  return scan.text(scan.tokens(line)[L.tok_count - 1 - back], line);
}

// True when Black keeps a definition header (lines start..last) that ends in `# fmt: skip` as
// it is and lays out the lines around it as around the definition. Black reads such a header
// as a plain statement: it joins a body on the header's own line onto the `def` line, puts an
// empty line in front of a def, class or decorator that opens the body, and sets the blank
// lines above an undecorated header by the rules for statements (one below an import or a
// docstring at column 0, one or two below a stub definition right above it). Ruff keeps all
// of them as they are.
bool skip_kept(const LineScan& scan, const Statements& statements, std::uint32_t start,
               std::uint32_t last) {
  if (last_token(scan, last) != ":") return false;  // the body on the header's line
  const auto n = static_cast<std::uint32_t>(scan.info.size());
  if (last + 1 < n && !statements.standalone(last + 1) &&
      (scan.facts[last + 1].lead == LineLead::Decorator || opens_definition(scan, last + 1))) {
    return false;
  }
  if (start == 0) return true;
  if (!statements.standalone(start - 1)) {
    const std::uint32_t above = statements.start(start - 1);
    if (scan.facts[above].lead == LineLead::Decorator) return true;  // they lead the lines
    if (opens_definition(scan, above) && last_token(scan, start - 1) == "..." &&
        last_token(scan, start - 1, 1) == ":") {
      return false;  // a stub definition right above
    }
  }
  if (scan.info[start].indent != 0) return true;
  std::uint32_t p = start;
  while (p > 0 && statements.standalone(p - 1)) --p;
  if (p == 0) return true;
  const std::uint32_t above = statements.start(p - 1);
  if (scan.facts[above].lead == LineLead::Import) return false;
  if (scan.info[above].tok_count == 0) return true;
  const std::string_view first = scan.text(scan.tokens(above)[0], above);
  const std::size_t quote = first.find_first_of("'\"");
  const bool string =
      quote == 0 || (quote != std::string_view::npos && is_string_prefix(first.substr(0, quote)));
  return !string;
}

}  // namespace

// marlet's own `# fmt: skip`: two spaces and the comment alone at the end of a multi-line
// definition header whose parameters hold a run it aligned, where Black keeps the header as it
// is (marlet places none elsewhere). It goes, so that the run is aligned and protected anew,
// or, when it no longer forms, gets its minimal gaps back without the skip.
void drop_own_skips(LineScan& scan, const Statements& statements,
                    const std::vector<std::uint8_t>& frozen, std::vector<std::uint32_t>& dropped) {
  for (std::uint32_t i = 0; i < scan.info.size(); ++i) {
    ScannedLine& L = scan.info[i];
    if (L.comment < 0 || !scan.facts[i].directive || (!frozen.empty() && frozen[i])) continue;
    const std::uint32_t start = statements.start(i);
    if (start == i || statements.end(i) != i) continue;
    const ScannedLine& S = scan.info[start];
    if (S.tok_count == 0) continue;
    const std::string_view first = scan.text(scan.tokens(start)[0], start);
    if (first != "def" && first != "async") continue;
    const std::string_view line = scan.lines[i];
    const std::string_view comment = rtrim(line.substr(static_cast<std::size_t>(L.comment)));
    std::size_t cut;
    if (comment == kSkipComment) {
      if (static_cast<std::size_t>(L.comment) != L.code_end + 2) continue;
      cut = L.code_end;
    } else if (comment.size() > kSkipComment.size() + 2 &&
               comment.substr(comment.size() - kSkipComment.size() - 2) == "  # fmt: skip") {
      cut = static_cast<std::size_t>(L.comment) + comment.size() - kSkipComment.size() - 2;
    } else {
      continue;
    }
    if (!aligned_parameters(scan, start, i) || !skip_kept(scan, statements, start, i)) continue;
    dropped.push_back(i);
    scan.lines[i] = line.substr(0, cut);
    L.width = L.ascii ? static_cast<std::uint32_t>(cut)
                      : static_cast<std::uint32_t>(display_width(scan.lines[i]));
    if (cut == L.code_end) {
      L.comment = -1;
      scan.facts[i].directive = false;
    } else {
      scan.facts[i].directive = is_directive_comment(scan.lines[i].substr(L.comment));
    }
  }
}

// Every line of a statement that holds a user's directive stays as it is.
void exclude_directives(LineScan& scan, const Statements& statements) {
  std::vector<std::uint8_t> held(scan.info.size(), 0);
  for (std::uint32_t i = 0; i < scan.info.size(); ++i) {
    if (scan.facts[i].directive && !statements.standalone(i)) held[statements.start(i)] = 1;
  }
  for (std::uint32_t i = 0; i < scan.info.size(); ++i) {
    if (!statements.standalone(i) && held[statements.start(i)]) scan.info[i].excluded = true;
  }
}

// Only lines that a fence (or a definition's `# fmt: skip`) can protect take part in runs.
void exclude_unprotected(LineScan& scan, const Statements& statements, std::size_t line_length,
                         std::vector<std::uint32_t>& header_of) {
  std::uint32_t asked = kNone;  // the definition header last asked about, and the answer
  bool kept = false;
  for (std::uint32_t i = 0; i < scan.info.size(); ++i) {
    ScannedLine& L = scan.info[i];
    if (L.excluded || L.tok_count == 0) continue;
    if (!L.statement && !L.element && L.comment < 0) continue;
    const std::uint32_t start = statements.start(i);
    if (L.element && L.def_params && scan.info[start].header) {
      // The header's last line takes "  # fmt: skip", within the line length (a run that
      // widens that line counts the comment in), where Black keeps it.
      const std::uint32_t last = statements.end(i);
      if (start != asked) {
        asked = start;
        kept = scan.info[last].width + kSkipWidth <= line_length &&
               skip_kept(scan, statements, start, last);
      }
      if (kept) {
        header_of[i] = last;
      } else {
        L.excluded = true;
      }
      continue;
    }
    if (scan.info[start].header || scan.info[start].tok_count == 0) {
      L.excluded = true;
      continue;
    }
    Region region{};
    if (!statements.region_for(i, i, region)) {
      L.excluded = true;
      continue;
    }
    // A region that runs on to a definition's header (over its decorators) would put the
    // closing fence between the header and its body.
    const std::uint32_t last_start = statements.start(region.last);
    if (scan.info[last_start].header) L.excluded = true;
  }
}

}  // namespace marlet
