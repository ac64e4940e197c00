"""The rules that decide which lines form a run, one row of cases each (README: Runs)."""

import pytest
from helpers import OFF, ON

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
    # One display lines up whole or not at all: a comment line or an element over lines between
    # rows does not end it, and a row that cannot join (another shape, no row, an outlier, too
    # long) leaves every row of it. A blank line ends it as it ends any run.
    ("whole display", "X = [\n    (a, 1),\n    # more\n    (bbb, 2),\n]\n", {},
     "X = [\n    (a,   1),\n    # more\n    (bbb, 2),\n]\n"),
    ("whole display", "X = [\n    (a, 1),\n    (\n        b,\n    ),\n    (ccc, 3),\n]\n", {},
     "X = [\n    (a,   1),\n    (\n        b,\n    ),\n    (ccc, 3),\n]\n"),
    ("whole display", "X = [\n    (a, 1),\n    (bbb, 2),\n    (c, 3, 4),\n]\n", {}, None),
    ("whole display", "X = [\n    (a, 1),\n    (bbb, 2),\n    name,\n]\n", {}, None),
    ("whole display", "X = [\n    (a, 1),\n    (b, 2),\n    # c\n    (" + "c" * 45 + ", 3),\n]\n",
     {}, None),
    ("whole display", "X = [\n    (a, 1),\n    (bbb, 2),\n\n    (cc, 3),\n    (d, 4),\n]\n", {},
     "X = [\n    (a,   1),\n    (bbb, 2),\n\n    (cc, 3),\n    (d,  4),\n]\n"),
    ("whole display", 'D = {\n    "a": 1,\n    # more\n    "bbb": 2,\n}\n', {},
     'D = {\n    "a":   1,\n    # more\n    "bbb": 2,\n}\n'),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": [\n        2,\n    ],\n    "cc": 3,\n}\n', {},
     'D = {\n    "a":  1,\n    "bbb": [\n        2,\n    ],\n    "cc": 3,\n}\n'),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": """x\ny""",\n    "cc": 3,\n}\n', {},
     'D = {\n    "a":  1,\n    "bbb": """x\ny""",\n    "cc": 3,\n}\n'),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": 2,\n    **rest,\n}\n', {}, None),
    ("whole display", 'D = {\n    "a": 1,\n    "bb": 2,\n    # c\n    "ccc": "' + "x" * 14 + '",\n}\n',
     {"line_length": 24}, None),
    # The trailing comments of one display share one column, over lines without a comment and
    # comment lines (not over a blank line); elsewhere a line without a comment ends the run.
    ("display comments", "X = {\n    a,\n    bb,  # one\n    ccc,  # two\n    dddd,\n    e,  # 3\n}\n",
     {}, "X = {\n    a,\n    bb,   # one\n    ccc,  # two\n    dddd,\n    e,    # 3\n}\n"),
    ("display comments", "X = {\n    a,  # one\n    # more\n    ccc,  # two\n}\n", {},
     "X = {\n    a,    # one\n    # more\n    ccc,  # two\n}\n"),
    ("display comments", "X = {\n    a,  # one\n\n    ccc,  # two\n}\n", {}, None),
    ("display comments", "f(a)  # one\ng()\nh(cccc)  # two\n", {}, None),
    # Comment texts that the author lined up (the `#`s not) stay, and so does every run that
    # would move them.
    ("comment texts", 'X = [\n    "L",  #  Letter\n    "Lu",  # Letter, uppercase\n]\n', {}, None),
    ("comment texts", 'X = [\n    "L",  # Letter\n    "Lu",  # Letter, uppercase\n]\n', {},
     'X = [\n    "L",   # Letter\n    "Lu",  # Letter, uppercase\n]\n'),
    ("comment texts", "x = 1  #  one\nyy = 2  # two\n", {}, None),
    ("comment texts", "x = 1  # one\nyy = 2  # two\n", {}, "x  = 1  # one\nyy = 2  # two\n"),
    ("comment texts", "D = {\n    a: (x, max_value),  # lambda 1\n    b: (xxx, x),  #       lambda 2\n}\n",
     {}, None),
    ("comment texts", "D = {\n    a: (x, max_value),  # lambda 1\n    b: (xxx, x),  #      lambda 2\n}\n",
     {}, "D = {\n    a: (x,   max_value),  # lambda 1\n    b: (xxx, x),          #      lambda 2\n}\n"),
    # An attribute docstring right below a run's last statement goes inside its fences.
    ("docstring", 'Op = a\nContext = b\n"""Doc."""\nx = 1\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\n"""Doc."""\n{ON}\nx = 1\n'),
    ("docstring", 'Op = a\nContext = b\n"""Doc.\n\nMore.\n"""\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\n"""Doc.\n\nMore.\n"""\n{ON}\n'),
    ("docstring", 'D = {\n    "a": 1,\n    "bbbb": 2,\n}\nr"""Doc."""\n', {"add_fmt_tag": True},
     f'{OFF}\nD = {{\n    "a":    1,\n    "bbbb": 2,\n}}\nr"""Doc."""\n{ON}\n'),
    ("docstring", 'class C:\n    a: int\n    bbbbb: str\n    """Doc."""\n\n    def f(self): ...\n',
     {"add_fmt_tag": True},
     f'class C:\n    {OFF}\n    a:     int\n    bbbbb: str\n    """Doc."""\n    {ON}\n\n'
     "    def f(self): ...\n"),
    ("docstring", 'Op = a\nContext = b\n\n"""Apart."""\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\n{ON}\n\n"""Apart."""\n'),
    ("docstring", 'Op = a\nContext = b\n"""Doc.""".strip()\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\n{ON}\n"""Doc.""".strip()\n'),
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
