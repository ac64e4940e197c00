// Internal: the kinds of anchors, as data. A kind is what its finder marks (anchor_finders.cc)
// and one row of rules: how wide its gap is at least, how its column is justified, whether
// gofmt's size rule ends its runs, and which lines group into one run. The rows stand in run
// order: a kind's runs are set before the next kind's, and comments, whose column follows the
// others, come last. Each kind has a name in the settings and is on or off by default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlet {

enum class Kind : std::uint8_t {
  Assignment,  // before the first assignment operator of a statement
  Annotation,  // after the colon of an annotation (a statement's or a parameter's)
  Default,     // before the `=` of an annotated statement or parameter, after its type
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
  const char* name;       // what the settings call it
  bool on_by_default;     // aligned unless the settings say otherwise
  std::uint32_t minimal;  // the narrowest gap marlet writes
  Justify justify;
  bool size_rule;  // gofmt's size rule ends a run where the leads differ too much
  Grouping grouping;
};

// Every kind, in run order.
inline constexpr KindRule kKinds[] = {
    {Kind::Assignment, "assignments", true, 1, Justify::OperatorEnd, true, Grouping::Bracket},
    {Kind::Annotation, "annotations", true, 1, Justify::Left, true, Grouping::Bracket},
    {Kind::Default, "defaults", false, 1, Justify::Left, true, Grouping::Bracket},
    {Kind::DictEntry, "dict-values", true, 1, Justify::Left, true, Grouping::Bracket},
    {Kind::Table, "tables", true, 1, Justify::NumbersRight, false, Grouping::TableOpener},
    {Kind::Comment, "comments", true, 2, Justify::Left, false, Grouping::Statement},
};

static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kKindCount, "one rule per kind");

// A set of kinds: bit k stands for the kind whose value is k.
using KindSet = std::uint32_t;

constexpr KindSet kind_bit(Kind kind) noexcept {
  return KindSet{1} << static_cast<unsigned>(kind);
}

// The kinds aligned unless the settings say otherwise.
constexpr KindSet default_kinds() noexcept {
  KindSet set = 0;
  for (const KindRule& rule : kKinds) {
    if (rule.on_by_default) set |= kind_bit(rule.kind);
  }
  return set;
}

inline constexpr KindSet kDefaultKinds = default_kinds();

}  // namespace marlet
