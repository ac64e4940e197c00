// Token layout: the spacing rules and the column join.

#include "layout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_classes.h"
#include "python_line_tokenizer.h"
#include "static_set.h"

namespace marlet {
namespace {

// True only for a token in the fixed set of arithmetic, comparison, bitwise, assignment and arrow
// operators, which the delimiter rules space on both sides.
bool is_spaced_operator(std::string_view token) noexcept {
  static const StaticSet spaced_operators{
      "+", "-",  "*",  "/",  "%",  "**", "//", "==", "!=", "<", ">",  "<=", ">=",
      "=", "->", "+=", "-=", "*=", "/=", "%=", "&",  "|",  "^", ">>", "<<", "~"};
  return spaced_operators.contains(token);
}

bool is_one_of(std::string_view token, char a, char b, char c) noexcept {
  return token.size() == 1 && (token[0] == a || token[0] == b || token[0] == c);
}

bool is_plus_or_minus(std::string_view token) noexcept {
  return token.size() == 1 && (token[0] == '+' || token[0] == '-');
}

// Views of `tokens`, so that both public entry points share the view-based rules.
std::vector<std::string_view> views_of(const TokenList& tokens) {
  // The views point into `tokens`, so they hold only while that list lives and is not changed.
  return std::vector<std::string_view>(tokens.begin(), tokens.end());
}

}  // namespace

// Fills spaced[i] with 1 when token i is preceded by a space; the first token never is. Paren
// depth counts only "(" and ")". In a def the parameter list is open while depth is above zero; in
// a lambda, from the start up to ":". The rules below are tried in order, so the first match wins.
void choose_delimiters(const std::string_view* t, std::size_t n, std::uint8_t* spaced) {
  if (n == 0) return;
  spaced[0] = 0;
  const bool is_def = t[0] == "def";
  const bool is_lambda = t[0] == "lambda";
  int paren_depth = 0;
  bool in_parameter_list = is_lambda;
  for (std::size_t i = 1; i < n; ++i) {
    const std::string_view prev = t[i - 1];
    const std::string_view cur = t[i];
    if (prev == "(") {
      ++paren_depth;
      if (is_def) in_parameter_list = true;
    } else if (prev == ")") {
      --paren_depth;
      if (is_def && paren_depth == 0) in_parameter_list = false;
    }
    if (is_lambda && cur == ":") in_parameter_list = false;

    bool space;
    // Keyword defaults lose their spaces: for def f ( a = 1 ), both "=" and "1" get 0.
    if (in_parameter_list && (prev == "=" || cur == "=")) {
      space = false;
    } else if (is_spaced_operator(prev) || is_spaced_operator(cur)) {
      // At two or more open parens, + and - stay tight: in f ( g ( a + 1 ) ) the depth at "+" is
      // 2, so "a+1" is written.
      space = !(paren_depth >= 2 && (is_plus_or_minus(prev) || is_plus_or_minus(cur)));
    } else if (is_one_of(prev, '(', '[', '{')) {
      space = false;
    } else if (is_one_of(cur, ')', ']', '}') || is_one_of(cur, ',', ':', ';')) {
      space = false;
    } else if (cur == "(") {
      // A "(" is spaced only when classify_token puts the token before it in TokenClass::Exact.
      space = PythonLineTokenizer::classify_token(prev) == TokenClass::Exact;
    } else {
      space = true;
    }
    spaced[i] = space ? 1 : 0;
  }
}

// Pads a token, its leading space included, to `width`. Clearing bit 0x20 makes 'l', 'r' and 'c'
// act as 'L', 'R' and 'C'. Any other letter, a width of zero or less, or a token already as wide
// as `width` gets no padding. Centring puts the odd space after: width 7 with " abc" (length 4)
// gives pad 3, one space before and two after.
void append_justified(std::string& out, bool space, std::string_view token, std::int64_t width,
                      char justification) {
  const std::size_t length = token.size() + (space ? 1 : 0);
  const std::int64_t pad = width - static_cast<std::int64_t>(length);
  const char j = static_cast<char>(justification & ~0x20);
  std::size_t before = 0;
  std::size_t after = 0;
  if (width > 0 && pad > 0) {
    const auto p = static_cast<std::size_t>(pad);
    if (j == 'L') {
      after = p;
    } else if (j == 'R') {
      before = p;
    } else if (j == 'C') {
      before = p / 2;
      after = p - before;
    }
  }
  out.append(before, ' ');
  if (space) out.push_back(' ');
  out.append(token);
  out.append(after, ' ');
}

TokenList PythonLineTokenizer::format_tokens(const TokenList& tokens) const {
  const std::vector<std::string_view> views = views_of(tokens);
  std::vector<std::uint8_t> spaced(tokens.size());
  choose_delimiters(views.data(), views.size(), spaced.data());
  TokenList out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string token;
    token.reserve(tokens[i].size() + spaced[i]);
    if (spaced[i]) token.push_back(' ');
    token.append(tokens[i]);
    out.push_back(std::move(token));
  }
  return out;
}

std::string PythonLineTokenizer::join_tokens(const TokenList& tokens,
                                             const std::vector<std::int32_t>& widths,
                                             const std::vector<char>& justifications,
                                             bool skip_formatting) const {
  const std::size_t n = tokens.size();
  std::vector<std::uint8_t> spaced(n, 0);
  if (!skip_formatting) {
    const std::vector<std::string_view> views = views_of(tokens);
    choose_delimiters(views.data(), n, spaced.data());
  }
  // Padding applies only when widths and justifications both have one entry per token; otherwise
  // the tokens are joined with delimiter spaces alone.
  const bool pad = !widths.empty() && widths.size() == n && !justifications.empty() &&
                   justifications.size() == n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (pad) {
      append_justified(out, spaced[i] != 0, tokens[i], widths[i], justifications[i]);
    } else {
      if (spaced[i]) out.push_back(' ');
      out.append(tokens[i]);
    }
  }
  rtrim_in_place(out);
  return out;
}

}  // namespace marlet
