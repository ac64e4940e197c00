// Fuzz target: tokenize one line. The tokens, with the skipped white space put back, must give
// the line; no token is empty or starts with white space; UTF-8 characters are never cut.

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_classes.h"
#include "invariants.h"
#include "python_line_tokenizer.h"

using namespace marlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const TokenList tokens = PythonLineTokenizer().tokenize(line);
  const bool utf8 = fuzz::is_valid_utf8(line);
  std::size_t pos = 0;
  for (const std::string& token : tokens) {
    fuzz::check(!token.empty(), "no token is empty");
    fuzz::check(!is_space(static_cast<unsigned char>(token[0])), "no token starts with space");
    while (pos < line.size() && is_space(static_cast<unsigned char>(line[pos]))) ++pos;
    fuzz::check(line.compare(pos, token.size(), token) == 0, "tokens are slices in order");
    pos += token.size();
    if (utf8) fuzz::check(fuzz::is_valid_utf8(token), "a UTF-8 line gives UTF-8 tokens");
    if (token[0] == '#') fuzz::check(pos == line.size(), "a comment is the last token");
  }
  while (pos < line.size() && is_space(static_cast<unsigned char>(line[pos]))) ++pos;
  fuzz::check(pos == line.size(), "every byte is a token byte or skipped white space");
  return 0;
}
