"""The rules that decide which lines form a run, one row of cases each (README: Runs)."""

import pytest

import marlet

TABLE = "X = [\n    (a, x),  # a longer comment\n    (bbbbbb, yy),  # x\n]\n"

# rule, code, options, expected (None: left as written)
CASES = [
    # Operators of one family: `=` with `=`, augmented with augmented.
    ("operators", "n = 0\ncount += 1\n", {}, None),
    ("operators", "total = 0\ndenom *= 2\nx = 1\n", {}, None),
    ("operators", "n = 0\ncount = 1\n", {}, "n     = 0\ncount = 1\n"),
    ("operators", "n += 1\ncount -= 1\n", {}, "n     += 1\ncount -= 1\n"),
    # Targets of one shape: names, attributes of one object, subscripts, tuples.
    ("targets", "a, b = pair\nccc = 3\n", {}, None),
    ("targets", "key = make()\ntable[k] = 1\n", {}, None),
    ("targets", "self.x = 1\nother.yyyy = 2\n", {}, None),
    ("targets", "self.x = 1\nself.yyyy = 2\n", {}, "self.x    = 1\nself.yyyy = 2\n"),
    ("targets", "a[0] = 1\nbbbb[1] = 2\n", {}, "a[0]    = 1\nbbbb[1] = 2\n"),
    ("targets", "a, b = p\ncc, d = q\n", {}, "a, b  = p\ncc, d = q\n"),
    # A pair of dependent steps: the second line's value reads the first's target.
    ("dependent", 'line = f"{word} {node}"\nline_width = wcswidth(line)\n', {}, None),
    ("dependent", "module, name = split(s)\nhandler = getattr(module, name)\n", {}, None),
    ("dependent", "self.x = 1\nself.yyyy = self.x + 1\n", {}, None),
    ("dependent", "x = 1\nyyyy = obj.x\n", {}, "x    = 1\nyyyy = obj.x\n"),
    ("dependent", "a = 1\nbbbb = a\nc = 3\n", {}, "a    = 1\nbbbb = a\nc    = 3\n"),
    # A pair whose gap would reach 16 columns.
    ("wide pair", "a = 1\nname_of_16_chars = 2\n", {}, None),
    ("wide pair", "a = 1\nname_of_15_char = 2\n", {}, "a               = 1\nname_of_15_char = 2\n"),
    ("wide pair", "a = 1\nb = 2\nname_of_16_chars = 3\n", {},
     "a                = 1\nb                = 2\nname_of_16_chars = 3\n"),
    ("wide pair", "def f(\n    a: int,\n    name_of_16_chars: str,\n): ...\n", {}, None),
    ("wide pair", "f(a)  # one\ng(name_of_16_chars)  # two\n", {},
     "f(a)                 # one\ng(name_of_16_chars)  # two\n"),
    # A pair that gains at most two columns, when it needs protection.
    ("meagre pair", "x = 1\nfoo = 2\n", {"add_fmt_tag": True}, None),
    ("meagre pair", "x = 1\nfoo = 2\n", {}, "x   = 1\nfoo = 2\n"),
    # gofmt's size rule on a table's cells: an outlier cell leaves the block.
    ("outlier cell", "X = [\n    (a, 1),\n    (b, 2),\n    (" + "c" * 45 + ", 3),\n]\n", {},
     None),
    ("outlier cell", "X = [\n    (a, 1),\n    (bb, 2),\n    (ccc, 3),\n]\n", {},
     "X = [\n    (a,   1),\n    (bb,  2),\n    (ccc, 3),\n]\n"),
    # All or nothing per block: a line that cannot join leaves the whole block.
    ("whole block", "a = 1\nbb = 2\nccc = 3\ndddd = 4\n", {"line_length": 7}, None),
    ("whole block", "f(a)  # a long one\ng(bb)  # two\nh(ccccccccccc)  # three\n", {"line_length": 24},
     None),
    # Tables only in displays, or in a call's arguments when every argument is a row.
    ("tables", "f(\n    g(a, 1),\n    g(bb, 2),\n    key=3,\n)\n", {}, None),
    ("tables", "f(x,\n  (a, 1),\n  (bb, 2))\n", {}, None),
    ("tables", "f(\n    g(a, 1),\n    g(bb, 2),\n)\n", {}, "f(\n    g(a,  1),\n    g(bb, 2),\n)\n"),
    ("tables", "x = [\n    g(a, 1),\n    g(bb, 2),\n]\n", {}, "x = [\n    g(a,  1),\n    g(bb, 2),\n]\n"),
    # A table whose rows carry comments lines up only when the comments can follow it.
    ("table comments", TABLE, {"line_length": 36}, None),
    ("table comments", TABLE, {"line_length": 37},
     "X = [\n    (a,      x),   # a longer comment\n    (bbbbbb, yy),  # x\n]\n"),
    # Comments that are directives are no anchors.
    ("directives", "f(x)  # noqa: E501\ng(yyyy)  # noqa\n", {}, None),
    ("directives", "f(x)  # type: ignore\ng(yyyy)  # pragma: no cover\n", {}, None),
    ("directives", "f(x)  # pylint: disable=x\ng(yyyy)  # pyright: ignore\n", {}, None),
    ("directives", "f(x)  # mypy: x\ng(yyyy)  # isort: skip\n", {}, None),
    ("directives", "f(x)  # one  # noqa\ng(yyyy)  # two\n", {}, None),
    ("directives", "f(x)  # one\ng(yyyy)  # two\n", {}, "f(x)     # one\ng(yyyy)  # two\n"),
    # No fence around an import statement for its comments.
    ("imports", "from a import (\n    b,  # one\n    cccc,  # two\n)\n", {"add_fmt_tag": True},
     None),
    ("imports", "from a import (\n    b,  # one\n    cccc,  # two\n)\n", {},
     "from a import (\n    b,     # one\n    cccc,  # two\n)\n"),
    # Module dunders above the imports stay as pycodestyle reads them.
    ("dunders", '__all__ = ["f"]\n__version__ = "1"\n\nimport os\n', {}, None),
    ("dunders", 'import os\n\n__all__ = ["f"]\n__version__ = "1"\n', {},
     'import os\n\n__all__     = ["f"]\n__version__ = "1"\n'),
]


@pytest.mark.parametrize("rule, code, options, expected", CASES,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_run_rules(rule, code, options, expected):
    once = marlet.format_str(code, **options)
    assert once == (code if expected is None else expected)
    assert marlet.format_str(once, **options) == once
