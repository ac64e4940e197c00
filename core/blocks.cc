// Where a text parts into blocks that the anchors layout reads one by one (blocks.h).

#include "blocks.h"

#include <algorithm>

#include "byte_classes.h"
#include "reformatter.h"

namespace marlet {

namespace {

// The first word of `code` (a line without its indentation), or an empty view.
std::string_view first_word(std::string_view code) noexcept {
  std::size_t end = 0;
  while (end < code.size() && is_word_byte(static_cast<unsigned char>(code[end]))) ++end;
  return code.substr(0, end);
}

// Whether `code`, whose first word is `word`, starts a definition.
bool starts_definition(std::string_view code, std::string_view word) noexcept {
  if (word == "def" || word == "class") return true;
  if (word != "async") return false;
  const std::string_view rest = code.substr(word.size());
  return first_word(rest.substr(indent_length(rest))) == "def";
}

// Whether `code` starts with a string literal (a docstring, say).
bool starts_string(std::string_view code) noexcept {
  std::size_t quote = 0;  // a prefix has at most two letters
  while (quote < code.size() && quote < 3 &&
         is_word_byte(static_cast<unsigned char>(code[quote]))) {
    ++quote;
  }
  return quote < code.size() && (code[quote] == '"' || code[quote] == '\'') &&
         (quote == 0 || is_string_prefix(code.substr(0, quote)));
}

}  // namespace

std::vector<std::uint32_t> block_starts(const std::vector<std::string_view>& lines,
                                        const std::vector<LineFacts>& facts, bool protect) {
  std::vector<std::uint32_t> starts;
  // The statements that enclose the line being read: their indentation, and whether each is
  // a class (or the decorator of one, which the class's own line replaces).
  struct Open {
    std::size_t indent;
    bool is_class;
  };
  std::vector<Open> open;
  // What the layout reads above a definition at the top: the last import of the module (a
  // dunder above it stays as written), and the statement above the blank lines (an import
  // joins a fence below it; no `# fmt: skip` right below an import or a docstring). A block
  // starts only past the last import, below a statement that is neither.
  std::uint32_t last_import = 0;
  bool after_blank = false;
  bool after_comment = false;
  bool above_reads = true;  // the statement above is an import or starts with a string
  std::size_t above_indent = 0;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    const LineFacts& f = facts[i];
    if (f.directive) return {};
    // Where the scan may have lost track of strings, every line after is read as written:
    // what it reads there goes on to the end of the text.
    if (f.unsure) break;
    const bool starts_statement = !f.continued && f.depth_before == 0;
    if (!starts_statement || f.lead == LineLead::Comment) {
      after_blank = false;
      after_comment = f.lead == LineLead::Comment;
      continue;
    }
    if (f.lead == LineLead::Blank) {
      after_blank = true;
      continue;
    }
    const std::size_t indent = indent_length(lines[i]);
    if (f.lead == LineLead::Import && indent == 0) last_import = i;
    const std::string_view code = lines[i].substr(indent);
    if (!protect) {
      // Without protection, a statement at another indentation than the one above parts the
      // text too: no run goes on over it. A clause that goes on with the compound statement
      // above starts nothing, nor does a line below a comment line, which may join a run.
      const bool parts = after_blank || (indent != above_indent && !after_comment);
      if (parts && !above_reads && f.lead != LineLead::AlternateHeader &&
          f.lead != LineLead::SoftKeyword) {
        starts.push_back(i);
      }
    } else {
      while (!open.empty() && open.back().indent >= indent) open.pop_back();
      const std::string_view word = first_word(code);
      if (after_blank && !above_reads &&
          (f.lead == LineLead::Decorator || starts_definition(code, word))) {
        bool in_classes = true;
        for (const Open& o : open) in_classes = in_classes && o.is_class;
        if (in_classes) starts.push_back(i);
      }
      open.push_back({indent, word == "class"});
    }
    after_blank = after_comment = false;
    above_reads =
        f.lead == LineLead::Import || f.lead == LineLead::Decorator || starts_string(code);
    above_indent = indent;
  }
  starts.erase(starts.begin(), std::upper_bound(starts.begin(), starts.end(), last_import));
  return starts;
}

}  // namespace marlet
