// Token classes, the keyword table and shape comparison of token lists.

#include <string_view>

#include "byte_classes.h"
#include "python_line_tokenizer.h"
#include "static_set.h"

namespace marlet {

bool PythonLineTokenizer::is_keyword(std::string_view token) noexcept {
  // Built once, on the first call. The set keeps views into these literals, which live as long as
  // the program.
  static const StaticSet keyword_table{
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  // Tokens shorter than two bytes or longer than eight bytes fail the set's length test before any
  // hashing.
  return keyword_table.contains(token);
}

TokenClass PythonLineTokenizer::classify_token(std::string_view token) noexcept {
  if (token.empty()) return TokenClass::Exact;
  const auto first = static_cast<unsigned char>(token[0]);
  if (is_quote(first)) return TokenClass::String;
  // One-byte tokens are sorted by their byte alone. No keyword has one letter, so the keyword
  // lookup only ever confirms an identifier here.
  if (token.size() == 1) {
    if (is_alpha(first) || first == '_') {
      return is_keyword(token) ? TokenClass::Exact : TokenClass::Identifier;
    }
    return is_digit(first) ? TokenClass::Number : TokenClass::Exact;
  }
  if ((first == 'f' || first == 'F') && is_quote(static_cast<unsigned char>(token[1]))) {
    return TokenClass::String;
  }
  // A word holding any byte that is not a name byte falls to Exact and must then match by its
  // text.
  if (is_alpha(first) || first == '_') {
    for (std::size_t i = 1; i < token.size(); ++i) {
      if (!is_name_byte(static_cast<unsigned char>(token[i]))) return TokenClass::Exact;
    }
    return is_keyword(token) ? TokenClass::Exact : TokenClass::Identifier;
  }
  return is_digit(first) ? TokenClass::Number : TokenClass::Exact;
}

// Shapes match when the lists are the same length and the classes agree pair by pair. Only Exact
// tokens must be equal: ["x","=","1"] matches ["total","=","42"], but not ["x","+=","1"].
bool PythonLineTokenizer::tokens_match(const TokenList& a, const TokenList& b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const TokenClass ca = classify_token(a[i]);
    if (ca != classify_token(b[i])) return false;
    if (ca == TokenClass::Exact && a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace marlet
