// Core behaviour that Python cannot reach: raw bytes that are not UTF-8, the line-end state of
// the tokenizer, the word tables, and their first use from several threads at once; the column
// setter on explicit rows of cells; the check of a pass on a line that keeps carriage returns.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "byte_classes.h"
#include "columns.h"
#include "format.h"
#include "line_scan.h"
#include "python_line_tokenizer.h"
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

constexpr ColumnRule kLeft{1, Justify::Left, true};
constexpr ColumnRule kOperator{1, Justify::OperatorEnd, true};
constexpr ColumnRule kComment{2, Justify::Left, true};
constexpr ColumnRule kNumbers{1, Justify::NumbersRight, false};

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
        ColumnCase{"one_row", kNumbers, 2, {{3, 4, 2, true}, {3, 1, 1, false}}, {4, 1}, true}),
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

TEST(ColumnSetter, KeepsALineTooWideThatItLeavesAsItIs) {
  const Cell placed{1, 3, 0, false};  // at column 4 already, 24 wide
  const Cell narrowed{3, 2, 0, false};
  ColumnSetter setter(kLeft, 1);
  ASSERT_TRUE(setter.add(&placed, 24, 10));
  EXPECT_TRUE(setter.add(&narrowed, 6, 10));
  EXPECT_EQ(setter.widths(), (std::vector<std::uint32_t>{3, 1}));
  // In a table every row counts.
  ColumnSetter table(ColumnRule{1, Justify::Left, false}, 1);
  ASSERT_TRUE(table.add(&placed, 24, 10));
  EXPECT_FALSE(table.add(&narrowed, 6, 10));
}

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

}  // namespace
