// Fuzz target: format_tokens and join_tokens. The first line of the input sets the widths
// (signed bytes at even positions) and justifications (bytes at odd positions); every further
// line is a token.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_classes.h"
#include "invariants.h"
#include "python_line_tokenizer.h"

using namespace marlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = fuzz::split(text, '\n');
  // Empty input splits into no lines, so there is nothing to check.
  if (lines.empty()) return 0;
  const std::string control = lines.front();
  // Every line after the control line is a token; a one-line input gives no tokens.
  const TokenList tokens(lines.begin() + 1, lines.end());
  std::vector<std::int32_t> widths;
  std::vector<char> justifications;
  // Bytes go in pairs, width then justification; for example, control "\x05L\xfe" gives widths {5,
  // -2} and justifications {'L'}.
  for (std::size_t i = 0; i + 1 < control.size(); i += 2) {
    // The signed char cast turns bytes 0x80 to 0xFF into widths from -128 to -1.
    widths.push_back(static_cast<signed char>(control[i]));
    justifications.push_back(control[i + 1]);
  }
  // An odd trailing byte adds a width with no justification, so widths can outnumber
  // justifications by one.
  if (control.size() % 2 == 1) widths.push_back(static_cast<signed char>(control.back()));

  const PythonLineTokenizer t;
  const TokenList formatted = t.format_tokens(tokens);
  fuzz::check(formatted.size() == tokens.size(), "format keeps the length");
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& f = formatted[i];
    const bool plain = f == tokens[i];
    // At index 0 only the plain form passes; elsewhere a token may gain exactly one leading space.
    const bool spaced = i > 0 && f.size() == tokens[i].size() + 1 && f[0] == ' ' &&
                        f.compare(1, std::string::npos, tokens[i]) == 0;
    fuzz::check(plain || spaced, "format adds one delimiter, none to the first token");
  }
  // With skip the joined text is measured against the raw tokens, otherwise against the formatted
  // ones.
  for (const bool skip : {false, true}) {
    const std::string joined = t.join_tokens(tokens, widths, justifications, skip);
    fuzz::check(joined.empty() || !is_space(static_cast<unsigned char>(joined.back())),
                "join leaves no trailing white space");
    std::string plain;
    for (const std::string& token : skip ? tokens : formatted) plain += token;
    fuzz::check(joined.size() >= rtrim(plain).size(), "padding never cuts a token");
    // With no widths or justifications nothing is padded, so the result must equal the
    // right-trimmed concatenation exactly.
    const std::string unpadded = t.join_tokens(tokens, {}, {}, skip);
    fuzz::check(unpadded == rtrim(plain), "join without widths concatenates");
  }
  return 0;
}
