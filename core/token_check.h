// The token-stream check behind marlet's safety check: tells whether Python reads two texts
// as the same sequence of tokens, which makes their syntax trees equal.
#pragma once

#include <string_view>

namespace marlet {

// A CPython version, whose lexical rules the check follows.
struct PythonVersion {
  int major = 3;
  int minor = 10;
};

// The newest CPython version whose lexical rules the check knows.
inline constexpr PythonVersion kNewestKnownVersion{3, 15};

// The answer of compare_token_streams.
enum class TokenCheck {
  Equal,       // the parser reads the same tokens from both texts
  Different,   // the token streams differ
  CannotTell,  // one of the texts holds something the check does not model, or is not valid
};

// Compares the tokens Python's tokenizer of `version` reads from `before` and `after`: every
// token but comments and blank lines, by kind and exact text, with the indentation of every
// logical line. Equal is never answered for texts that Python tokenizes differently; versions
// other than 3.10 to kNewestKnownVersion always get CannotTell.
TokenCheck compare_token_streams(std::string_view before, std::string_view after,
                                 PythonVersion version);

// Equal only when the tokens are equal under the rules of `running` and under those of
// kNewestKnownVersion, so that code written for a newer Python than the running one never
// passes with a change that Python reads differently; otherwise the first answer that is not
// Equal.
TokenCheck compare_token_streams_up_to_newest(std::string_view before, std::string_view after,
                                              PythonVersion running);

}  // namespace marlet
