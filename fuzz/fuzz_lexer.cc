// Fuzz target: the whole-text lexer and the token-stream check. The input is two texts split at
// the first 0xFF byte (without one, the second text is the first with a line end added). The
// tokens are views into the text, in order, with only white space, comments, line ends and
// line joins between them; the check, which skips what both texts share, answers as a plain
// token-by-token comparison of fresh lexers does; a text compares equal to itself exactly when
// it lexes to the end; the check under the running and the newest rules answers as the two
// plain comparisons do, however much of the second it skips.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invariants.h"
#include "python_lexer.h"
#include "token_check.h"

using namespace marlet;

namespace {

// The reference answer: both texts lexed from the start, token by token.
TokenCheck plain_comparison(std::string_view a, std::string_view b, PythonVersion version) {
  PythonLexer x(a, version);
  PythonLexer y(b, version);
  for (;;) {
    const LexToken s = x.next();
    const LexToken t = y.next();
    if (s.kind == LexKind::Unknown || t.kind == LexKind::Unknown) return TokenCheck::CannotTell;
    if (s != t) return TokenCheck::Different;
    if (s.kind == LexKind::End) return TokenCheck::Equal;
  }
}

// True when `gap`, the text between two tokens, is what the lexer may skip.
bool is_skippable(std::string_view gap) {
  for (std::size_t i = 0; i < gap.size(); ++i) {
    const char c = gap[i];
    if (c == '#') {
      while (i < gap.size() && gap[i] != '\n') ++i;
    } else if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n' && c != '\\') {
      return false;
    }
  }
  return true;
}

// Lexes `text` and checks where its tokens stand; true when it lexes to the end.
bool lexes_cleanly(std::string_view text, PythonVersion version) {
  PythonLexer lexer(text, version);
  std::size_t at = 0;
  for (;;) {
    const LexToken token = lexer.next();
    if (token.kind == LexKind::Unknown) return false;
    if (token.kind == LexKind::End) {
      fuzz::check(is_skippable(text.substr(at)), "only skippable text follows the last token");
      return true;
    }
    if (token.kind == LexKind::Newline) continue;
    if (token.kind != LexKind::Indent) fuzz::check(!token.text.empty(), "no token is empty");
    if (token.text.empty()) continue;
    const std::size_t start = static_cast<std::size_t>(token.text.data() - text.data());
    fuzz::check(start >= at && start + token.text.size() <= text.size(), "tokens are in order");
    fuzz::check(is_skippable(text.substr(at, start - at)), "only skippable text between tokens");
    at = start + token.text.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xff');
  const std::string a(input.substr(0, split));
  const std::string b =
      split == std::string_view::npos ? a + "\n" : std::string(input.substr(split + 1));
  for (const PythonVersion version :
       {PythonVersion{3, 10}, PythonVersion{3, 12}, PythonVersion{3, 13}, PythonVersion{3, 15}}) {
    const bool clean = lexes_cleanly(a, version);
    lexes_cleanly(b, version);
    const TokenCheck self = compare_token_streams(a, a, version);
    fuzz::check(self == (clean ? TokenCheck::Equal : TokenCheck::CannotTell),
                "a text is equal to itself when it lexes, and cannot tell otherwise");
    const TokenCheck here = plain_comparison(a, b, version);
    fuzz::check(compare_token_streams(a, b, version) == here,
                "skipping shared text changes no answer");
    const TokenCheck both =
        here == TokenCheck::Equal ? plain_comparison(a, b, kNewestKnownVersion) : here;
    fuzz::check(compare_token_streams_up_to_newest(a, b, version) == both,
                "the check under the running and the newest rules answers as both comparisons");
  }
  return 0;
}
