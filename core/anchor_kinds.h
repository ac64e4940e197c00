// Internal: the kinds of anchors, as data. A kind is what its finder marks (anchor_finders.cc)
// and one row of rules: how wide its gap is at least, how its column is justified, whether
// gofmt's size rule ends its runs, and which lines group into one run. The rows stand in run
// order: a kind's runs are set before the next kind's, and comments, whose column follows the
// others, come last.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlet {

enum class Kind : std::uint8_t {
  Assignment,  // before the first assignment operator of a statement
  Annotation,  // after the colon of an annotation (a statement's or a parameter's)
  DictEntry,   // after the colon of a dict entry
  Table,       // after the commas of a table row
  Comment,     // before a trailing comment
  None,        // no anchor
};

inline constexpr std::size_t kKindCount = static_cast<std::size_t>(Kind::None);

// Where the anchors of a column line up.
enum class Justify : std::uint8_t {
  Left,          // the text after the gap starts in one column
  OperatorEnd,   // the assignment operator after the gap ends in one column
  NumbersRight,  // left, but a column of numbers ends in one column
};

// Which consecutive lines may form one run.
enum class Grouping : std::uint8_t {
  Bracket,      // the same enclosing bracket and the same indentation
  Statement,    // the statements they belong to have the same indentation
  TableOpener,  // as Bracket, and rows with the same opener and number of cells
};

// The rules of one kind.
struct KindRule {
  Kind kind;
  std::uint32_t minimal;  // the narrowest gap marlet writes
  Justify justify;
  bool size_rule;  // gofmt's size rule ends a run where the leads differ too much
  Grouping grouping;
};

// Every kind, in run order.
inline constexpr KindRule kKinds[] = {
    {Kind::Assignment, 1, Justify::OperatorEnd, true, Grouping::Bracket},
    {Kind::Annotation, 1, Justify::Left, true, Grouping::Bracket},
    {Kind::DictEntry, 1, Justify::Left, true, Grouping::Bracket},
    {Kind::Table, 1, Justify::NumbersRight, false, Grouping::TableOpener},
    {Kind::Comment, 2, Justify::Left, false, Grouping::Statement},
};

static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kKindCount, "one rule per kind");

}  // namespace marlet
