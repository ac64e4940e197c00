// Core behaviour that Python cannot reach: raw bytes that are not UTF-8, the line-end state of
// the tokenizer, the word tables, and their first use from several threads at once; the column
// setter on explicit rows of cells; the check of a pass on a line that keeps carriage returns;
// the scan that takes over the unchanged lines of an earlier one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "byte_classes.h"
#include "checked_format.h"
#include "columns.h"
#include "fences.h"
#include "format.h"
#include "line_scan.h"
#include "python_lexer.h"
#include "python_line_tokenizer.h"
#include "reformatter.h"
#include "static_set.h"

using namespace marlet;

namespace {

// Must run first: the tables are cold until now, and all threads reach them together.
TEST(Tables, FirstUseFromManyThreadsAgrees) {
  const PythonLineTokenizer t;
  const std::string line = "def f(a=1, *b) -> None: return a //= [x for x in 'y'] # z";
  std::vector<std::thread> threads;
  std::vector<TokenList> tokens(8), formatted(8);
  std::vector<int> keywords(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      tokens[i] = t.tokenize(line);
      formatted[i] = t.format_tokens(tokens[i]);
      keywords[i] = PythonLineTokenizer::is_keyword("nonlocal");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(tokens[i], tokens[0]);
    EXPECT_EQ(formatted[i], formatted[0]);
    EXPECT_EQ(keywords[i], 1);
  }
}

TEST(StaticSet, FindsExactlyItsWords) {
  const StaticSet set{"if", "in", "is", "not", "nonlocal", "a"};
  for (const char* w : {"if", "in", "is", "not", "nonlocal", "a"}) EXPECT_TRUE(set.contains(w));
  for (const char* w : {"", "i", "IF", "iff", "nonlocals", "b", "no", "nonlocaL"}) {
    EXPECT_FALSE(set.contains(w)) << w;
  }
}

TEST(ByteClasses, HighBytesAreNeitherSpaceNorLetters) {
  for (int c = 0x80; c < 0x100; ++c) {
    EXPECT_FALSE(is_space(static_cast<unsigned char>(c)));
    EXPECT_FALSE(is_alpha(static_cast<unsigned char>(c)));
    EXPECT_FALSE(is_name_byte(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(rtrim(" a \t\r\n\v\f"), " a");
  std::string s = "ab  ";
  rtrim_in_place(s, 3);
  EXPECT_EQ(s, "ab ");
}

TEST(Tokenize, InvalidUtf8BytesStayInTheirWord) {
  const PythonLineTokenizer t;
  EXPECT_EQ(t.tokenize("x = \xff\xfe + \x80"), (TokenList{"x", "=", "\xff\xfe", "+", "\x80"}));
  EXPECT_EQ(t.tokenize(std::string("a\0b", 3)), (TokenList{"a", std::string("\0", 1), "b"}));
}

struct LineEndCase {
  const char* line;
  char quote;
  bool triple;
  bool continues;
};

class LineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndTest, ReportsWhatContinuesOnTheNextLine) {
  std::vector<std::string_view> tokens;
  const LineEnd end = tokenize_into(GetParam().line, tokens);
  EXPECT_EQ(end.open.quote, GetParam().quote);
  EXPECT_EQ(end.open.triple, GetParam().triple);
  EXPECT_EQ(end.continues, GetParam().continues);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEndTest,
    ::testing::Values(
        LineEndCase{"x = 1", 0, false, false}, LineEndCase{"s = '''doc", '\'', true, false},
        LineEndCase{"s = r\"\"\"doc", '"', true, false},
        LineEndCase{"s = '''a'''", 0, false, false}, LineEndCase{"s = 'ab\\", '\'', false, false},
        LineEndCase{"s = 'ab\\\r", '\'', false, false}, LineEndCase{"s = 'ab", 0, false, false},
        LineEndCase{"s = '\\\\'", 0, false, false}, LineEndCase{"x = a + \\", 0, false, true},
        LineEndCase{"x = a + \\  ", 0, false, true}, LineEndCase{"x = 1  # \\", 0, false, false},
        LineEndCase{"'''", '\'', true, false}, LineEndCase{"x = f\"{", '"', false, false},
        LineEndCase{"x = Rt'{a + (", '\'', false, false},
        LineEndCase{"x = f\"{a}", 0, false, false}));

TEST(StringClose, FindsTheClosingQuotes) {
  OpenString left{'x', false, false, false, {}};
  EXPECT_EQ(find_string_close("abc''' + x", 0, OpenString{'\'', true, false, false, {}}, &left),
            6u);
  EXPECT_FALSE(left.is_open());
  EXPECT_EQ(find_string_close("ab\\'''c", 0, OpenString{'\'', true, false, false, {}}, &left),
            std::string_view::npos);
  EXPECT_TRUE(left.triple);
  EXPECT_EQ(find_string_close("ab\\\"c\" + d", 0, OpenString{'"', false, false, false, {}}, &left),
            6u);
  EXPECT_EQ(find_string_close("abc\\", 0, OpenString{'"', false, false, false, {}}, &left),
            std::string_view::npos);
  EXPECT_EQ(left.quote, '"');  // continued by the final backslash
  EXPECT_EQ(find_string_close("abc", 0, OpenString{'"', false, false, false, {}}, &left),
            std::string_view::npos);
  EXPECT_FALSE(left.is_open());  // an unterminated one-quote string ends with its line
}

TEST(StringClose, FollowsReplacementFieldsAcrossLines) {
  OpenString left;
  const OpenString field{'"', false, true, false, "F"};
  EXPECT_EQ(find_string_close("  a + {", 0, field, &left), std::string_view::npos);
  EXPECT_EQ(left.inside, "F{");  // a dict's brace is no field
  EXPECT_EQ(find_string_close("  {b} = }\" y", 0, field, &left), 10u);
  EXPECT_EQ(find_string_close("  x}{y", 0, field, &left), std::string_view::npos);
  EXPECT_EQ(left.inside, "F");
  EXPECT_EQ(find_string_close("  x}y", 0, field, &left), std::string_view::npos);
  EXPECT_FALSE(left.is_open());
}

TEST(StringClose, TakesUpALiteralNestedInAField) {
  // A triple-quoted literal in a one-quote f-string's field, over three lines.
  std::vector<std::string_view> tokens;
  LineEnd end = tokenize_into("x = f'{\"\"\" # a", tokens);
  ASSERT_EQ(end.open.quote, '\'');
  EXPECT_FALSE(end.open.triple);
  OpenString left;
  EXPECT_EQ(find_string_close("  ' \"\" }", 0, end.open, &left), std::string_view::npos);
  EXPECT_EQ(left.inside, end.open.inside);  // still in the nested literal
  EXPECT_EQ(find_string_close("  \"\"\"=}' + 1", 0, left, &left), 8u);
  // A one-quote literal nested in a field ends with its line, and so does the f-string.
  end = tokenize_into("x = f'{\"abc", tokens);
  EXPECT_FALSE(end.open.is_open());
}

// The facts that fence placement reads of line `line` of `text`, as both layouts take them
// from the line scan: what Python's tokenizer reads there.
struct FactsCase {
  const char* text;
  std::size_t line;
  LineLead lead;
  std::int32_t depth_before;
  std::int32_t depth_after;
  bool continued;
  bool comment_only;
  bool statement_comment;  // a comment line between statements
  bool directive;
  bool colon_at_depth0;
};

std::ostream& operator<<(std::ostream& os, const FactsCase& c) {
  return os << '"' << c.text << "\" line " << c.line;
}

class LineFactsTest : public ::testing::TestWithParam<FactsCase> {};

TEST_P(LineFactsTest, ReadsTheLineAsPythonDoes) {
  const FactsCase& c = GetParam();
  std::vector<std::string_view> lines;
  for_each_line(c.text, [&](std::string_view line) { lines.push_back(line); });
  const std::vector<LineFacts> facts = scan_facts(lines);
  ASSERT_EQ(facts.size(), lines.size());
  const LineFacts& f = facts[c.line];
  EXPECT_EQ(f.lead, c.lead);
  EXPECT_EQ(f.depth_before, c.depth_before);
  EXPECT_EQ(f.depth_after, c.depth_after);
  EXPECT_EQ(f.continued, c.continued);
  EXPECT_EQ(f.comment_only, c.comment_only);
  EXPECT_EQ(is_statement_comment(f), c.statement_comment);
  EXPECT_EQ(f.directive, c.directive);
  EXPECT_EQ(f.colon_at_depth0, c.colon_at_depth0);
}

using L = LineLead;
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFactsTest,
    ::testing::Values(
        // A comment after a backslash ends the statement above it: no line of its own.
        FactsCase{"x = 1 \\\n# a\n", 1, L::Other, 0, 0, true, true, false, false, false},
        FactsCase{"f(\n  # a\n)\n", 1, L::Other, 1, 1, false, true, false, false, false},
        FactsCase{"# a\nx = 1\n", 0, L::Comment, 0, 0, false, true, true, false, false},
        FactsCase{"s = \"\"\"\n\"\"\" # fmt: skip\n", 1, L::Other, 0, 0, true, false, false, true,
                  false},
        // A line of white space and a carriage return is blank; a page break is not.
        FactsCase{"x = 1\r\n\r\n", 1, L::Blank, 0, 0, false, false, false, false, false},
        FactsCase{"x = 1\n\f\n", 1, L::Other, 0, 0, false, false, false, false, false},
        FactsCase{"x = {\n  'a': [1,\n  2]}\n", 1, L::Other, 1, 2, false, false, false, false,
                  false},
        FactsCase{"x = {\n  'a': [1,\n  2]}\n", 2, L::Other, 2, 0, false, false, false, false,
                  false},
        FactsCase{"case [a, b]: pass\n", 0, L::SoftKeyword, 0, 0, false, false, false, false, true},
        FactsCase{"@dec(x=1)\n", 0, L::Decorator, 0, 0, false, false, false, false, false},
        FactsCase{"lazy from a import b\n", 0, L::Import, 0, 0, false, false, false, false, false},
        FactsCase{"else: x = 1  # yapf: disable\n", 0, L::AlternateHeader, 0, 0, false, false,
                  false, true, true}));

// marlet's own fence lines go before a pass lays the lines out, and the scan that found them
// serves the lines that stay: it must read them as a scan of those lines alone does.
class KeepLinesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeepLinesTest, ReadsTheLinesThatStayAsAScanOfThemAlone) {
  std::vector<std::string_view> all;
  for_each_line(GetParam(), [&](std::string_view line) { all.push_back(line); });
  std::vector<std::string_view> all_lines;
  std::vector<LineFacts> all_facts;
  LineScan scan(all_lines, all_facts);
  const std::vector<std::uint8_t> own = own_fence_lines(all, nullptr, &scan);
  ASSERT_EQ(scan.info.size(), all.size());
  std::vector<std::uint8_t> keep(all.size());
  std::vector<std::string_view> kept_text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    keep[i] = own[i] ? 0 : 1;
    if (keep[i]) kept_text.push_back(without_final_cr(all[i]));
  }
  ASSERT_LT(kept_text.size(), all.size());  // some fence goes
  std::vector<std::string_view> kept_lines;
  std::vector<LineFacts> kept_facts;
  LineScan kept(kept_lines, kept_facts);
  keep_lines(scan, keep, kept);
  std::vector<std::string_view> alone_lines = kept_text;
  std::vector<LineFacts> alone_facts;
  LineScan alone(alone_lines, alone_facts);
  scan_lines(alone);
  ASSERT_EQ(kept_lines, alone_lines);
  EXPECT_EQ(kept.any_directive, alone.any_directive);
  EXPECT_EQ(kept.brackets, alone.brackets);
  for (std::uint32_t i = 0; i < alone.info.size(); ++i) {
    const LineFacts& f = kept_facts[i];
    const LineFacts& g = alone_facts[i];
    EXPECT_EQ(std::make_tuple(f.depth_before, f.depth_after, f.continued, f.continues, f.directive,
                              f.colon_at_depth0, f.comment_only, f.lead),
              std::make_tuple(g.depth_before, g.depth_after, g.continued, g.continues, g.directive,
                              g.colon_at_depth0, g.comment_only, g.lead))
        << "line " << i;
    const ScannedLine& a = kept.info[i];
    const ScannedLine& b = alone.info[i];
    EXPECT_EQ(std::make_tuple(a.tok_count, a.indent, a.comment, a.code_end, a.bracket, a.elem_end,
                              a.width, a.bracket_char, a.statement, a.element, a.header,
                              a.def_params, a.excluded, a.ascii, a.statement_line),
              std::make_tuple(b.tok_count, b.indent, b.comment, b.code_end, b.bracket, b.elem_end,
                              b.width, b.bracket_char, b.statement, b.element, b.header,
                              b.def_params, b.excluded, b.ascii, b.statement_line))
        << "line " << i;
    ASSERT_EQ(a.tok_count, b.tok_count);
    for (std::uint32_t k = 0; k < a.tok_count; ++k) {
      EXPECT_EQ(kept.text(kept.tokens(i)[k], i), alone.text(alone.tokens(i)[k], i));
      EXPECT_EQ(kept.tokens(i)[k].depth, alone.tokens(i)[k].depth);
    }
    EXPECT_EQ(starts_in_string(kept, i), starts_in_string(alone, i)) << "line " << i;
    EXPECT_EQ(ends_in_backslash(kept, i), ends_in_backslash(alone, i)) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepLinesTest,
    ::testing::Values(
        "#             fmt: off\nx = 1\nyy = 2\n#             fmt: on\nz = (1,\n     2)\n",
        "def f(\n    a: int,\n):\n    #             fmt: off\n    x = 1\n    #             fmt: "
        "on\n    return [\n        1,\n    ]\n",
        "s = \"\"\"\n#             fmt: off\n\"\"\"\n#             fmt: off\nt = f\"{x}\" \\\n  "
        "'a'  # fmt: skip\n#             fmt: on\nu = '''b\n'''\r\n",
        "@dec\n#             fmt: off\ncase = 1\nmatch = 2\n#             fmt: on\ncase [x]: "
        "pass\n"));

// The tokens layout's Reformatter takes its tokens from the line scan; it must group and write
// the lines as one that cuts them itself.
class ScannedFeedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ScannedFeedTest, GroupsAsTheLinesCutAgain) {
  std::vector<std::string_view> lines;
  for_each_line(GetParam(), [&](std::string_view line) { lines.push_back(line); });
  std::vector<std::string_view> bare;
  for (std::string_view line : lines) bare.push_back(without_final_cr(line));
  std::vector<LineFacts> facts;
  LineScan scan(bare, facts);
  scan_lines(scan);
  LineSink cut;
  LineSink scanned;
  cut.keep_ends = scanned.keep_ends = true;
  ReformatTrace cut_trace;
  ReformatTrace scanned_trace;
  Reformatter a(true, false, cut, &cut_trace, true);
  Reformatter b(true, false, scanned, &scanned_trace, true);
  for (std::string_view line : lines) a.feed(line);
  for (std::string_view line : lines) b.feed(line, scan);
  a.finish();
  b.finish();
  EXPECT_EQ(scanned.text, cut.text);
  EXPECT_EQ(scanned.ends, cut.ends);
  ASSERT_EQ(scanned_trace.runs.size(), cut_trace.runs.size());
  for (std::size_t r = 0; r < cut_trace.runs.size(); ++r) {
    EXPECT_EQ(scanned_trace.runs[r].first, cut_trace.runs[r].first);
    EXPECT_EQ(scanned_trace.runs[r].last, cut_trace.runs[r].last);
    EXPECT_EQ(scanned_trace.runs[r].kind, cut_trace.runs[r].kind);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannedFeedTest,
    ::testing::Values("x = 1  # a\r\nyy = 22  # b\r\n\r\nif x: y = 1\r\n",
                      "s = '''a\nb''' + (1,\n2)\nt = \"x\\\nz = 1\"\nu = 1 \\\n  + 2\nv = 3\n",
                      "a = f\"{x:\n>{w}}\"  # c\nb = f'{\n1}'\ncc = 2\nd = 3\n",
                      "# fmt: off\nx  =  1\ny  =  2\n# fmt: on\n\f\nx = 1\ny = 2\n  \f  \nz = 'a\n",
                      "x = 1 \\\n# a\n# a\nk = [1,\n     2]  # fmt: skip\n",
                      "aa = 'x'\nb = '''y  \n'''\nc = f\"{(\n1)}\"\n"));

TEST(Reformat, BytesThatAreNotUtf8PassThrough) {
  const PythonLineTokenizer t;
  const std::string code = "a = '\xff'\nbb = '\xfe\xfe'\nif x: \x80\n";
  EXPECT_EQ(t.reformat_buffer(code),
            "a  = '\xff'\nbb = '\xfe\xfe'\n#             fmt: off\nif x: \x80\n#             "
            "fmt: on\n");
}

TEST(Reformat, WidthsAtTheLimitsArePadded) {
  const PythonLineTokenizer t;
  const std::string long_name(100000, 'a');
  const std::vector<std::string> out = t.reformat_lines({"x = 1", long_name.substr(0, 8) + " = 2"});
  EXPECT_EQ(out, (std::vector<std::string>{"x        = 1", "aaaaaaaa = 2"}));
  EXPECT_EQ(t.join_tokens({"x", "y"}, {1 << 20, -2147483647 - 1}, {'R', 'R'}, true).size(),
            (1u << 20) + 1u);
}

// A row of cells: before, gap, width, number.
struct ColumnCase {
  const char* name;
  ColumnRule rule;
  std::size_t columns;
  std::vector<Cell> cells;  // the rows, one after another
  std::vector<std::uint32_t> widths;
  bool kept;
};

void PrintTo(const ColumnCase& c, std::ostream* os) {
  *os << c.name;
}

class ColumnSetterTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnSetterTest, SetsTheWidths) {
  const ColumnCase& c = GetParam();
  bool kept = !c.kept;
  EXPECT_EQ(set_columns(c.rule, c.columns, c.cells, &kept), c.widths);
  EXPECT_EQ(kept, c.kept);
}

constexpr ColumnRule kLeft{1, Justify::Left};
constexpr ColumnRule kOperator{1, Justify::OperatorEnd};
constexpr ColumnRule kComment{2, Justify::Left};
constexpr ColumnRule kNumbers{1, Justify::NumbersRight};

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnSetterTest,
    ::testing::Values(
        // `a = 1` / `bbb = 2`: the values start one space after the widest name.
        ColumnCase{"left", kLeft, 1, {{1, 1, 0, false}, {3, 1, 0, false}}, {3, 1}, false},
        // `a = 1` / `bbb += 2`: the operators end in one column.
        ColumnCase{
            "operator_end", kOperator, 1, {{1, 1, 1, false}, {3, 1, 2, false}}, {4, 1}, false},
        // In one column already, wider than needed: kept, not narrowed.
        ColumnCase{"kept_wide", kLeft, 1, {{1, 5, 0, false}, {3, 3, 0, false}}, {5, 3}, true},
        ColumnCase{
            "kept_operators", kOperator, 1, {{1, 4, 1, false}, {3, 1, 2, false}}, {4, 1}, true},
        // Comments lined up one space after the code stay; marlet itself writes two.
        ColumnCase{"comment_kept", kComment, 1, {{5, 1, 0, false}, {3, 3, 0, false}}, {1, 3}, true},
        ColumnCase{"comment", kComment, 1, {{5, 1, 0, false}, {3, 1, 0, false}}, {2, 4}, false},
        // A gap of no width is never lined up.
        ColumnCase{"no_gap", kLeft, 1, {{3, 0, 0, false}, {3, 0, 0, false}}, {1, 1}, false},
        // `(1, 22, x)` / `(333, 4, yy)`: numbers right-aligned, then a column of names.
        ColumnCase{"table",
                   kNumbers,
                   2,
                   {{3, 1, 2, true}, {3, 1, 1, false}, {5, 1, 1, true}, {2, 1, 2, false}},
                   {3, 1, 2, 1},
                   false},
        // A column that is not all numbers is left-aligned.
        ColumnCase{"table_mixed", kNumbers, 1, {{3, 1, 2, true}, {5, 1, 1, false}}, {3, 1}, false},
        // `(1,   22)` / `(333,  4)`: the numbers end in one column, clear of the commas.
        ColumnCase{"numbers_kept", kNumbers, 1, {{3, 3, 2, true}, {5, 2, 1, true}}, {3, 2}, true},
        // `(1,  22)` / `(333, 4)`: they end in one column, but the widest touches a comma.
        ColumnCase{
            "numbers_touching", kNumbers, 1, {{3, 2, 2, true}, {5, 1, 1, true}}, {3, 2}, false},
        ColumnCase{"one_row", kNumbers, 2, {{3, 4, 2, true}, {3, 1, 1, false}}, {4, 1}, true},
        // `(aaaa, 0.2)` / `(b, 0.05)`: right-aligned, their points would stand apart: left.
        ColumnCase{
            "points_apart", kNumbers, 1, {{5, 1, 3, true, 1}, {2, 1, 4, true, 2}}, {1, 4}, false},
        // `(aaaa, 0.25)` / `(b, 10.05)`: one count of digits after the points: right.
        ColumnCase{"points_in_line",
                   kNumbers,
                   1,
                   {{5, 1, 4, true, 2}, {2, 1, 5, true, 2}},
                   {2, 4},
                   false}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

TEST(ColumnSetter, RefusesARowThatWouldMakeALineTooWide) {
  ColumnSetter setter(kLeft, 1);
  const Cell wide{1, 1, 0, false};  // `a = <20 columns>`, moved to column 4: 24 wide
  const Cell name{3, 1, 0, false};
  ASSERT_TRUE(setter.add(&wide, 22, 10));  // the first row is always taken
  EXPECT_FALSE(setter.add(&name, 5, 10));
  EXPECT_EQ(setter.rows(), 1u);
  EXPECT_TRUE(setter.add(&name, 5, 30));
  EXPECT_EQ(setter.widths(), (std::vector<std::uint32_t>{3, 1}));
}

// A row already wider than the limit counts too, though the table would leave it as it is:
// the layout never gives such a line company (it ends the run before it comes to one).
TEST(ColumnSetter, ARowTooWideAlreadyStillCounts) {
  const Cell placed{1, 3, 0, false};  // at column 4 already, 24 wide
  const Cell narrowed{3, 2, 0, false};
  ColumnSetter table(kLeft, 1);
  ASSERT_TRUE(table.add(&placed, 24, 10));
  EXPECT_FALSE(table.add(&narrowed, 6, 10));
}

// Splits `text` into lines without their ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Everything a scan gives, as text, to compare two scans.
std::string dump(const LineScan& scan) {
  std::string out;
  for (std::size_t i = 0; i < scan.info.size(); ++i) {
    const ScannedLine& L = scan.info[i];
    const LineFacts& f = scan.facts[i];
    out += std::to_string(i) + ": " + std::to_string(L.indent) + " " + std::to_string(L.comment) +
           " " + std::to_string(L.code_end) + " " + std::to_string(L.bracket) + " " +
           std::to_string(L.elem_end) + " " + std::to_string(L.width) + " " + L.bracket_char + " " +
           std::to_string(L.statement) + std::to_string(L.element) + std::to_string(L.header) +
           std::to_string(L.def_params) + std::to_string(L.excluded) + std::to_string(L.ascii) +
           " " + std::to_string(L.statement_line) + " | " + std::to_string(f.depth_before) + " " +
           std::to_string(f.depth_after) + " " + std::to_string(f.continued) +
           std::to_string(f.continues) + std::to_string(f.directive) +
           std::to_string(f.colon_at_depth0) + std::to_string(f.comment_only) +
           std::to_string(static_cast<int>(f.lead)) + " |";
    for (std::uint32_t k = 0; k < L.tok_count; ++k) {
      const Tok& t = scan.tokens(static_cast<std::uint32_t>(i))[k];
      out += " " + std::string(scan.text(t, static_cast<std::uint32_t>(i))) + "@" +
             std::to_string(t.begin) + "/" + std::to_string(t.depth);
    }
    out += "\n";
  }
  for (const std::uint8_t b : scan.brackets) out += std::to_string(b);
  return out + (scan.any_directive ? " directive" : "");
}

// A text, and the text a later pass reads in its place.
struct MemoCase {
  const char* name;
  const char* before;
  const char* after;
};

void PrintTo(const MemoCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanMemoTest : public ::testing::TestWithParam<MemoCase> {};

// However the text changed, the scan that takes over the unchanged lines of the earlier one
// gives what a scan of its own gives.
TEST_P(ScanMemoTest, GivesWhatAScanOfItsOwnGives) {
  const MemoCase& c = GetParam();
  std::vector<std::string_view> before_lines = lines_of(c.before);
  std::vector<LineFacts> before_facts;
  LineScan before(before_lines, before_facts);
  ScanMemo memo;
  scan_lines(before, nullptr, &memo);
  std::vector<std::string_view> lines = lines_of(c.after);
  std::vector<LineFacts> facts;
  LineScan own(lines, facts);
  scan_lines(own);
  std::vector<LineFacts> memo_facts;
  LineScan taken(lines, memo_facts);
  scan_lines(taken, &memo);
  EXPECT_EQ(dump(taken), dump(own));
}

// What the tokens layout reads of a scan: every line's facts, its tokens and where its
// trailing comment starts.
std::string dump_facts_and_tokens(const LineScan& scan) {
  std::string out;
  for (std::size_t i = 0; i < scan.info.size(); ++i) {
    const ScannedLine& L = scan.info[i];
    const LineFacts& f = scan.facts[i];
    out += std::to_string(i) + ": " + std::to_string(L.comment) + " | " +
           std::to_string(f.depth_before) + " " + std::to_string(f.depth_after) + " " +
           std::to_string(f.continued) + std::to_string(f.continues) + std::to_string(f.directive) +
           std::to_string(f.colon_at_depth0) + std::to_string(f.comment_only) +
           std::to_string(static_cast<int>(f.lead)) + " |";
    for (std::uint32_t k = 0; k < L.tok_count; ++k) {
      const Tok& t = scan.tokens(static_cast<std::uint32_t>(i))[k];
      out += " " + std::string(scan.text(t, static_cast<std::uint32_t>(i))) + "@" +
             std::to_string(t.begin) + "/" + std::to_string(t.depth);
    }
    out += "\n";
  }
  return out + (scan.any_directive ? " directive" : "");
}

// The scan for the tokens layout alone reads the facts and tokens that the whole scan reads.
TEST_P(ScanMemoTest, FactsAndTokensAloneAreThoseOfTheWholeScan) {
  for (const char* text : {GetParam().before, GetParam().after}) {
    std::vector<std::string_view> lines = lines_of(text);
    std::vector<LineFacts> facts;
    LineScan whole(lines, facts);
    scan_lines(whole);
    std::vector<LineFacts> alone_facts;
    LineScan alone(lines, alone_facts);
    scan_facts_and_tokens(alone);
    EXPECT_EQ(dump_facts_and_tokens(alone), dump_facts_and_tokens(whole));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanMemoTest,
    ::testing::Values(
        MemoCase{"same", "x = 1\ny = [\n  1,\n]\n", "x = 1\ny = [\n  1,\n]\n"},
        MemoCase{"gap_widened", "x = 1\nfoo = (a,\n  b)  # c\nz = 2\n",
                 "x   = 1\nfoo = (a,\n  b)  # c\nz = 2\n"},
        // The line that opens a bracket changes: the brackets after it keep their ids.
        MemoCase{"opener_changed", "a = f(\n  1,\n)\nb = [\n  2,\n]\n",
                 "a = f[\n  1,\n]\nb = [\n  2,\n]\n"},
        MemoCase{"bracket_gained", "a = (\n  1,\n  2,\n)\n", "a = ((\n  1,\n  2,\n)\n"},
        MemoCase{"string_opened", "x = 1\ny = 2\nz = 3\n", "x = '''\ny = 2\nz = 3\n"},
        MemoCase{"string_closed", "x = '''\ny = 2\n'''\nz = 3\n", "x = 1\ny = 2\n'''\nz = 3\n"},
        MemoCase{"string_moved", "x = '''a\ny = 2'''\nz = 3\n", "x  = '''a\ny = 2'''\nz = 3\n"},
        MemoCase{"docstring", "x = 1\n'''a\nb\n'''\ny = 2\n", "x  = 1\n'''a\nc\n'''\ny = 2\n"},
        MemoCase{"other_quotes", "s = '''\nx\n'''\ny = 1\n", "s = \"\"\"\nx\n'''\ny = 1\n"},
        MemoCase{"raw_string", "s = r'''\\\n'''\ny = 1\n", "s = '''\\\n'''\ny = 1\n"},
        MemoCase{"fstring_over_lines", "s = f'''{\n  a}'''\nt = 1\n",
                 "s  = f'''{\n  a}'''\nt = 1\n"},
        MemoCase{"continuation", "x = 1 + \\\n  2\ny = 3\n", "x = 1\n  2\ny = 3\n"},
        MemoCase{"definition", "def f(a,\n      b): pass\nx = 1\n",
                 "async def f(a,\n      b): pass\nx = 1\n"},
        MemoCase{"statement_joined", "x = (1)\ny = 2\nz = 3\n", "x = (1\ny = 2\nz = 3\n"},
        // The same line after a changed one, which leaves another statement or element open.
        MemoCase{"statement_started", "x = 1\n#c\n#d\n", "x = 1\ny = 2\n#d\n"},
        MemoCase{"element_started", "f(a,\n  b,\n  c)\n", "f(a\n  b,\n  c)\n"},
        MemoCase{"directive", "x = 1\ny = 2  # fmt: skip\n", "x = 1\ny = 2  # fmt: skip\n"},
        MemoCase{"lines_gained", "x = 1\ny = 2\n", "# fmt: off\nx = 1\ny = 2\n# fmt: on\n"},
        MemoCase{"lines_lost", "x = 1\ny = (\n  2)\nz = 3\n", "y = (\n  2)\nz = 3\n"}),
    [](const ::testing::TestParamInfo<MemoCase>& info) { return std::string(info.param.name); });

// The API and the command hand in lines that end in "\n" alone. A line that still ends in
// carriage returns loses one a pass: the second pass changes the first's output, and the
// check reports it, once, instead of passing again.
TEST(FormatSource, TheCheckReportsAPassThatIsNotItsOwnFixpoint) {
  FormatOptions options;
  options.add_fmt_tag = true;
  const FormatResult checked = format_source("#             fmt: on\r\r\r\n", options);
  EXPECT_FALSE(checked.stable);
  EXPECT_EQ(checked.passes, 2);
  EXPECT_EQ(checked.text, "#             fmt: on\r\r\n");
  options.confirm = false;
  const FormatResult once = format_source("#             fmt: on\r\r\r\n", options);
  EXPECT_TRUE(once.stable);
  EXPECT_EQ(once.passes, 1);
  EXPECT_EQ(once.text, checked.text);
  // A text that one pass leaves alone needs no check.
  options.confirm = true;
  EXPECT_EQ(format_source("x = 1\n", options).passes, 1);
}

// A text of `copies` copies of `unit`, then `tail`.
std::string repeated(std::string_view unit, std::size_t copies, std::string_view tail = "") {
  std::string text;
  for (std::size_t k = 0; k < copies; ++k) text.append(unit);
  return text.append(tail);
}

// format_checked answers as the layout and then the check do, for a text lexed beside the
// layout or after it, from one thread or from several at once (when they find the helper
// busy, they do its work themselves).
TEST(FormatChecked, AnswersAsTheLayoutAndThenTheCheck) {
  const std::string unit = "x = 1\nfoo = 22  # c\nd = {'a': 1,\n     'bb': 2}\n";
  const std::vector<std::string> texts = {
      "x = 1\nfoo = 22\n",
      repeated(unit, 1),
      repeated(unit, 2 * kLexBesideBytes / unit.size()),
      repeated(unit, 2 * kLexBesideBytes / unit.size(), "x = (\n"),
      repeated(unit, 2 * kLexBesideBytes / unit.size(), "t = t'{x}'\nxs = 1\n"),
      repeated(unit, 2 * kLexBesideBytes / unit.size(), "y = $\n"),
      "x = '\0'\n" + repeated(unit, 2 * kLexBesideBytes / unit.size()),
      repeated("x = 1\n", kLexBesideBytes),  // a text that the layout leaves as it is
      // Blocks that the layout changes between blocks it leaves: the check's pass lays out
      // the changed ones alone, while the helper compares.
      repeated("def f():\n    x = 1\n    foo = 22\n\n\ndef g():\n    pass\n\n\n",
               2 * kLexBesideBytes / 40),
  };
  const PythonVersion running{3, 10};
  FormatOptions options;
  std::vector<std::pair<std::string, TokenCheck>> expected;
  for (const std::string& text : texts) {
    const FormatResult alone = format_source(text, options);
    ASSERT_TRUE(alone.stable);
    expected.emplace_back(alone.text,
                          compare_token_streams_up_to_newest(text, alone.text, running));
  }
  const auto check_all = [&] {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      TokenCheck answer = TokenCheck::Different;
      const FormatResult result = format_checked(texts[k], options, running, &answer);
      EXPECT_TRUE(result.stable);
      EXPECT_EQ(result.text, expected[k].first);
      EXPECT_EQ(answer, expected[k].second) << k;
    }
  };
  check_all();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(check_all);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
