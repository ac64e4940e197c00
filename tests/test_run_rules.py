"""The rules that decide which lines form a run, one row of cases each (README: Runs)."""

import pytest
from helpers import OFF, ON

import marlet

TABLE = "X = [\n    (a, x),  # a longer comment\n    (bbbbbb, yy),  # x\n]\n"
TAG = {"add_fmt_tag": True}
THREE = "x = 1\nfoo_bar = 2\nyy = 3\n"
THREE_ALIGNED = "x       = 1\nfoo_bar = 2\nyy      = 3\n"
FOUR = THREE + "zzz = 4\n"
FOUR_ALIGNED = THREE_ALIGNED + "zzz     = 4\n"
PAIR_TABLE = "X = [\n    (a, bb, c),\n    (dd, e, f),\n]\n"  # both rows padded, by one column
WIDE_TABLE = "X = [\n    (a, bbbb, c),\n    (dddd, e, f),\n]\n"
WIDE_ROWS = "X = [\n    (a, bbbb, c),\n    (dddd, e, f),\n    (g, h, iiii),\n"  # each row padded
HEADER = "def f(\n    a: int,\n    bbbb: str,\n    cc: bytes,\n):\n    pass\n"


def fenced(code: str, indent: str = "") -> str:
    return f"{indent}{OFF}\n{code}{indent}{ON}\n"


def in_function(code: str, header: str = "def f():\n") -> str:
    return header + "".join(f"    {line}\n" for line in code.splitlines())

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
    ("targets", "s = attributes = attrs\nib = attr = attrib\ndataclass = partial(attrs)\n", {},
     "s  = attributes = attrs\nib = attr = attrib\ndataclass = partial(attrs)\n"),
    ("targets", "x = y = 0\nname = 1\n", {}, None),
    # A pair of dependent steps: the second line's value reads the first's target.
    ("dependent", 'line = f"{word} {node}"\nline_width = wcswidth(line)\n', {}, None),
    ("dependent", "module, name = split(s)\nhandler = getattr(module, name)\n", {}, None),
    ("dependent", "self.x = 1\nself.yyyy = self.x + 1\n", {}, None),
    ("dependent", "x = 1\nyyyy = obj.x\n", {}, "x    = 1\nyyyy = obj.x\n"),
    ("dependent", "a = 1\nbbbb = a\nc = 3\n", {}, "a    = 1\nbbbb = a\nc    = 3\n"),
    # One cell does not set a column far out: a run whose widest cell stands 12 columns or
    # more beyond every other is left (a pair too); comments line up whatever the code.
    ("lone cell", "a = 1\nname_of_13_ch = 2\n", {}, None),
    ("lone cell", "a = 1\nname_of_12_c = 2\n", {}, "a            = 1\nname_of_12_c = 2\n"),
    ("lone cell", "a = 1\nb = 2\nname_of_13_ch = 3\n", {}, None),
    ("lone cell", "a = 1\nbbbbbbbbbbbbb = 2\nname_of_14_chr = 3\n", {},
     "a              = 1\nbbbbbbbbbbbbb  = 2\nname_of_14_chr = 3\n"),
    ("lone cell", "def f(\n    left: object,\n    right: object,\n    verbose: int,\n"
     "    assertion_text_diff_style: str,\n): ...\n", {}, None),
    ("lone cell", 'D = {\n    "min": a,\n    "max": b,\n    "smallest_nonzero_magnitude": c,\n}\n',
     {}, None),
    ("lone cell", 'X = [\n    (r"a", A),\n    (r"bc", B),\n    (r"[a-zA-Z0-9_-]{2,}", C),\n]\n', {},
     None),
    ("lone cell", "X = [\n    (a, b, 1),\n    (c, d, 2),\n    (e, f, 3),\n]\n", {},
     None),  # lined up as written: nothing to set
    # ... nor, of three lines or more, one three times as wide as every other and 8 beyond.
    ("lone cell", "R = f(1)\nT = f(2)\n_AnyCallable = g()\nFC = f(3)\n", {}, None),
    ("lone cell", "R = f(1)\nTTTTT = f(2)\n_AnyCallable = g()\n", {},
     "R            = f(1)\nTTTTT        = f(2)\n_AnyCallable = g()\n"),
    ("lone cell", "R = f(1)\n_AnyCallable = g()\n", {}, "R            = f(1)\n_AnyCallable = g()\n"),
    ("lone cell", "R = f(1)\nT = f(2)\n_Any = g()\n", {}, "R    = f(1)\nT    = f(2)\n_Any = g()\n"),
    ("lone cell", "f(a)  # one\ng(name_of_16_chars)  # two\n", {},
     "f(a)                 # one\ng(name_of_16_chars)  # two\n"),
    # A fence pays for three lines: a run that needs fence lines has four lines or more and pads
    # three of them, a header under a skip pads two, and some line moves by more than two
    # columns. A run of three that no fence holds gets minimal gaps, lined up by hand or not (the
    # formatter would take its padding away). Without fences nothing costs lines.
    ("paid fence", "x = 1\nfoo = 2\n", TAG, None),
    ("paid fence", "x = 1\nfoo = 2\n", {}, "x   = 1\nfoo = 2\n"),
    ("paid fence", "x = 1\nfoo_bar = 2\n", TAG, None),
    ("paid fence", THREE, TAG, None),
    ("paid fence", THREE, {}, THREE_ALIGNED),
    ("paid fence", THREE_ALIGNED, TAG, THREE),
    ("paid fence", THREE_ALIGNED, {}, None),
    ("paid fence", FOUR, TAG, fenced(FOUR_ALIGNED)),
    ("paid fence", FOUR_ALIGNED, TAG, fenced(FOUR_ALIGNED)),
    ("paid fence", fenced(FOUR_ALIGNED), TAG, None),
    ("paid fence", "aaa = 1\nbbb = 2\nc = 3\ndd = 4\n", TAG, None),
    ("paid fence", "aaa = 1\nbbb = 2\nc = 3\ndd = 4\neeee = 5\n", TAG,
     fenced("aaa  = 1\nbbb  = 2\nc    = 3\ndd   = 4\neeee = 5\n")),
    ("paid fence", "aaa = 1\nbbb = 2\nc = 3\n", TAG, None),
    ("paid fence", "aaa = 1\nbbb = 2\nc = 3\n", {}, "aaa = 1\nbbb = 2\nc   = 3\n"),
    ("paid fence", "f(a)  # one\ng(bbbb)  # two\n", TAG, None),
    ("paid fence", "def f(\n    a: int,\n    bbbb: str,\n):\n    pass\n", TAG, None),
    ("paid fence", "def f(\n    a: int,\n    bbbb: str,\n):\n    pass\n", {},
     "def f(\n    a:    int,\n    bbbb: str,\n):\n    pass\n"),
    ("paid fence", HEADER, TAG,
     "def f(\n    a:    int,\n    bbbb: str,\n    cc:   bytes,\n):  # fmt: skip\n    pass\n"),
    ("paid fence", PAIR_TABLE, TAG, None),
    ("paid fence", PAIR_TABLE, {}, "X = [\n    (a,  bb, c),\n    (dd, e,  f),\n]\n"),
    ("paid fence", WIDE_TABLE, TAG, None),
    ("paid fence", WIDE_TABLE, {}, "X = [\n    (a,    bbbb, c),\n    (dddd, e,    f),\n]\n"),
    ("paid fence", WIDE_ROWS + "]\n", TAG, None),
    ("paid fence", WIDE_ROWS + "    (j, k, l),\n]\n", TAG, fenced(
        "X = [\n    (a,    bbbb, c),\n    (dddd, e,    f),\n    (g,    h,    iiii),\n"
        "    (j,    k,    l),\n]\n")),
    # No fences in logic code: assignments and annotated names in a function's body are left,
    # unless they line up as written; displays, comments, class fields and parameters there
    # keep their rules, and the body ends where the indentation does.
    ("logic", in_function(FOUR), TAG, None),
    ("logic", in_function(FOUR), {}, in_function(FOUR_ALIGNED)),
    ("logic", "class C:\n    def f(self):\n        self.x = 1\n        self.yyyy = 2\n"
     "        self.zz = 3\n        self.w = 4\n", TAG, None),
    ("logic", in_function("x: int = 1\nfoo_bar: str = ''\nyy: int = 3\nzz: int = 4", "async def f():\n"), TAG,
     None),
    ("logic", in_function(FOUR_ALIGNED), TAG, "def f():\n" + fenced(
        in_function(FOUR_ALIGNED, ""), "    ")),
    ("logic", in_function("return {\n    'a': 1,\n    'bbbb': 2,\n    'cc': 3,\n    'd': 4,\n}"), TAG,
     "def f():\n" + fenced(in_function("return {\n    'a':    1,\n    'bbbb': 2,\n"
                                       "    'cc':   3,\n    'd':    4,\n}", ""), "    ")),
    ("logic", in_function("run(a)  # one\nrun(bbbb)  # two\nrun(cc)  # three\nrun(d)  # four"), TAG,
     "def f():\n" + fenced(in_function("run(a)     # one\nrun(bbbb)  # two\n"
                                       "run(cc)    # three\nrun(d)     # four", ""), "    ")),
    ("logic", in_function("class C:\n" + in_function(FOUR, "")), TAG,
     "def f():\n    class C:\n" + fenced(in_function(in_function(FOUR_ALIGNED, ""), ""),
                                         "        ")),
    ("logic", in_function(HEADER), TAG, in_function(
        "def f(\n    a:    int,\n    bbbb: str,\n    cc:   bytes,\n):  # fmt: skip\n    pass")),
    ("logic", "if x:\n" + in_function(FOUR, ""), TAG,
     "if x:\n" + fenced(in_function(FOUR_ALIGNED, ""), "    ")),
    ("logic", "def f():\n    pass\n\n\n" + FOUR, TAG, "def f():\n    pass\n\n\n" + fenced(FOUR_ALIGNED)),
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
    ("imports", "from a import (\n    b,  # one\n    cccc,  # two\n    dd,  # three\n)\n", TAG,
     None),
    ("imports", "from a import (\n    b,  # one\n    cccc,  # two\n    dd,  # three\n)\n", {},
     "from a import (\n    b,     # one\n    cccc,  # two\n    dd,    # three\n)\n"),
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
    # A dict with an entry over lines lines up none of its entries: its continuation lines would
    # not follow the column.
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": [\n        2,\n    ],\n    "cc": 3,\n}\n', {}, None),
    ("whole display", 'D = {\n    "a": 1,\n    # c\n    "events": sorted(\n        k for k in e\n    ),\n'
     '    "bbb": 2,\n}\n', {}, None),
    ("whole display", 'D = {\n    k: [\n        v,\n    ]\n    for k in e\n}\n', {}, None),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": """x\ny""",\n    "cc": 3,\n}\n', {}, None),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": [2],\n\n    "cc": [\n        3,\n    ],\n}\n', {},
     'D = {\n    "a":   1,\n    "bbb": [2],\n\n    "cc": [\n        3,\n    ],\n}\n'),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": 2,\n    **rest,\n}\n', {}, None),
    ("whole display", 'D = {\n    "a": "' + "x" * 11 + '",\n    "bb": 2,\n    # c\n    "ccc": 3,\n}\n',
     {"line_length": 24}, None),
    ("whole display", 'D = {\n    "a": 1,\n    "bbb": 2,\n    "cc": "' + "x" * 20 + '",\n    "dddd": 4,\n}\n',
     {"line_length": 24}, None),
    # A display whose blocks a person lined up each by itself keeps them.
    ("whole display", 'D = {\n    "a":   1,\n    "bbb": 2,\n    # c\n    "cc":   3,\n    "dddd": 4,\n}\n',
     {}, None),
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
    ("docstring", 'Op = a\nContext = b\nN = c\nTk = d\n"""Doc."""\nx = 1\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\nN       = c\nTk      = d\n"""Doc."""\n{ON}\nx = 1\n'),
    ("docstring", 'Op = a\nContext = b\nN = c\nTk = d\n"""Doc.\n\nMore.\n"""\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\nN       = c\nTk      = d\n"""Doc.\n\nMore.\n"""\n{ON}\n'),
    ("docstring", 'D = {\n    "a": 1,\n    "bbbb": 2,\n    "c": 3,\n    "dd": 4,\n}\nr"""Doc."""\n', {"add_fmt_tag": True},
     f'{OFF}\nD = {{\n    "a":    1,\n    "bbbb": 2,\n    "c":    3,\n    "dd":   4,\n}}\nr"""Doc."""\n{ON}\n'),
    ("docstring", 'class C:\n    a: int\n    bbbbb: str\n    c: int\n    dd: int\n    """Doc."""\n\n    def f(self): ...\n',
     {"add_fmt_tag": True},
     f'class C:\n    {OFF}\n    a:     int\n    bbbbb: str\n    c:     int\n    dd:    int\n    """Doc."""\n    {ON}\n\n'
     "    def f(self): ...\n"),
    ("docstring", 'Op = a\nContext = b\nN = c\nTk = d\n\n"""Apart."""\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\nN       = c\nTk      = d\n{ON}\n\n"""Apart."""\n'),
    ("docstring", 'Op = a\nContext = b\nN = c\nTk = d\n"""Doc.""".strip()\n', {"add_fmt_tag": True},
     f'{OFF}\nOp      = a\nContext = b\nN       = c\nTk      = d\n{ON}\n"""Doc.""".strip()\n'),
    # A fence holds at most twice the lines its runs pad, and four more: else its runs are left.
    ("fence cost", "X = [\n    (a, 1),\n    (bb, 2),\n    (ccc, 3),\n    (cccc, 4),\n    (\n        d,\n        4,\n"
     "    ),\n    (\n        e,\n        5,\n    ),\n]\n", {"add_fmt_tag": True}, None),
    ("fence cost", "X = [\n    (a, 1),\n    (bb, 2),\n    (ccc, 3),\n    (cccc, 4),\n    (\n        d, 4\n    ),\n]\n",
     {"add_fmt_tag": True}, f"{OFF}\nX = [\n    (a,    1),\n    (bb,   2),\n    (ccc,  3),\n    (cccc, 4),\n    (\n"
     f"        d, 4\n    ),\n]\n{ON}\n"),
    # A run that needs protection is left when no line of it moves by more than 2 columns,
    # whatever its length; without fences it lines up.
    ("small gain", "class P:\n    method: str\n    jsonrpc: str\n    params: Any\n    result: Any\n", TAG, None),
    ("small gain", 'D = {\n    "label": a,\n    "bar": b,\n    "info": c,\n    "name": d,\n}\n', TAG, None),
    ("small gain", 'D = {\n    "label": a,\n    "bar": b,\n    "info": c,\n    "name": d,\n}\n', {},
     'D = {\n    "label": a,\n    "bar":   b,\n    "info":  c,\n    "name":  d,\n}\n'),
    ("small gain", "class P:\n    id: int\n    method: str\n    jsonrpc: str\n    params: Any\n", TAG,
     f"class P:\n    {OFF}\n    id:      int\n    method:  str\n    jsonrpc: str\n    params:  Any\n"
     f"    {ON}\n"),
    # Numbers are right-aligned only where that lines up their decimal points.
    ("number points", "X = [\n    (aaaa, 0.2),\n    (b, 0.05),\n]\n", {},
     "X = [\n    (aaaa, 0.2),\n    (b,    0.05),\n]\n"),
    ("number points", "X = [\n    (aaaa, 0.25),\n    (b, 10.05),\n]\n", {},
     "X = [\n    (aaaa,  0.25),\n    (b,    10.05),\n]\n"),
    ("number points", "X = [\n    (aaaa, 5),\n    (b, 1.5),\n]\n", {},
     "X = [\n    (aaaa, 5),\n    (b,    1.5),\n]\n"),
    ("number points", "X = [\n    (aaaa, 5),\n    (b, -10),\n]\n", {},
     "X = [\n    (aaaa,   5),\n    (b,    -10),\n]\n"),
    # A definition's parameters line up all or none: one over lines leaves them all, and `*`,
    # `/`, a parameter without annotation or a comment line between them parts none.
    ("whole header", "def f(\n    self,\n    args: int,\n    *,\n    # c\n    transforms: str,\n"
     "    /,\n    kw: bool,\n): ...\n", {},
     "def f(\n    self,\n    args:       int,\n    *,\n    # c\n    transforms: str,\n"
     "    /,\n    kw:         bool,\n): ...\n"),
    ("whole header", "def f(\n    a: int,\n    *,\n    bbbb: str,\n    cc: Optional[\n        int\n"
     "    ] = None,\n): ...\n", {}, None),
    ("whole header", "def f(\n    a: int,\n    bbbb: str,\n    cc: Optional[\n        int\n    ] = None,\n"
     "): ...\n", {}, None),
    ("whole header", "def f(\n    a: int,\n    bbbb: str,\n    cc: dict = {\n        1: 2,\n    },\n"
     "):\n    pass\n", {"add_fmt_tag": True}, None),
    ("whole header", "def f(\n    a: int,\n    bbbb: str,\n    cc: int,\n):\n    pass\n",
     {"add_fmt_tag": True},
     "def f(\n    a:    int,\n    bbbb: str,\n    cc:   int,\n):  # fmt: skip\n    pass\n"),
    # A run whose lines hold one and the same text after the anchor is left as written.
    ("same values", "class F:\n    string_processing = auto()\n    hug = auto()\n    wrap_in = auto()\n",
     {}, None),
    ("same values", "class F:\n    a: str\n    bbbb: str\n", {}, None),
    ("same values", 'D = {\n    "a": None,\n    "bbbb": None,\n}\n', {},
     'D = {\n    "a":    None,\n    "bbbb": None,\n}\n'),
    ("same values", "X = [\n    (r'a', token),\n    (r'bbbb', token),\n]\n", {}, None),
    ("same values", "x = auto()\nyyyy = auto(1)\n", {}, "x    = auto()\nyyyy = auto(1)\n"),
    ("same values", "x += 1\nyyyy -= 1\n", {}, "x    += 1\nyyyy -= 1\n"),
    ("same values", "f(a)  # same\ng(bbbb)  # same\n", {}, "f(a)     # same\ng(bbbb)  # same\n"),
    # A comment on a line that only closes brackets joins no comment run.
    ("closing comment", "x = (\n    a  # one\n    + bbbb  # two\n)  # three\n", {},
     "x = (\n    a       # one\n    + bbbb  # two\n)  # three\n"),
    ("closing comment", "f(\n    a,\n),  # one\ng(bbbb)  # two\n", {}, None),
    ("closing comment", "x = (\n    a\n    + bbbb\n)  # one\ny = 2  # two\n", {}, None),
    ("closing comment", "x = f(\n    a\n).b  # one\ny = 2  # two\n", {},
     "x = f(\n    a\n).b    # one\ny = 2  # two\n"),
    # Star parameters take the column of a definition's parameters like any other.
    ("star parameters", "def f(\n    a: int,\n    *args: str,\n    **kwargs: bytes,\n): ...\n", {},
     "def f(\n    a:        int,\n    *args:    str,\n    **kwargs: bytes,\n): ...\n"),
    ("star parameters", 'D = {\n    "a": 1,\n    **rest,\n}\n', {}, None),
    # A statement wrapped over lines in its brackets leaves the one-line statements of its
    # series (one kind, one indentation, no blank line between) as written; a call or a blank
    # line ends the series, a comment line does not, and a string over lines is no wrap.
    ("wrapped series", "a = 1\nbbbb = 2\nc = f(\n    x,\n)\n", {}, None),
    ("wrapped series", "a = 1\nbbbb = 2\nc = f(\n    x,\n)\ndd = 4\n", {}, None),
    ("wrapped series", "A: Final = 2\nBBBB: Final = 1\nC: Final = {\n    1: 2,\n}\nD: Final = 0\n",
     {}, None),
    ("wrapped series", "class E(Enum):\n    m = (\n        \"x\"\n        \"y\"\n    )\n"
     "    a = 1\n    bbbb = 2\n", {}, None),
    ("wrapped series", "a = 1\nbbbb = 2\n\nc = f(\n    x,\n)\n", {},
     "a    = 1\nbbbb = 2\n\nc = f(\n    x,\n)\n"),
    ("wrapped series", "a = 1\nbbbb = 2\nf(\n    x,\n)\ndd = 3\neeee = 4\n", {},
     "a    = 1\nbbbb = 2\nf(\n    x,\n)\ndd   = 3\neeee = 4\n"),
    ("wrapped series", "a = 1\nbbbb = 2\n# c\nc = f(\n    x,\n)\n", {}, None),
    ("wrapped series", "a: int = 1\nbbbb: str = 2\nc = f(\n    x,\n)\n", {},
     "a:    int = 1\nbbbb: str = 2\nc = f(\n    x,\n)\n"),
    ("wrapped series", 'a = 1\nbbbb = 2\nc = """x\ny"""\n', {}, 'a    = 1\nbbbb = 2\nc = """x\ny"""\n'),
    # A dict whose values all echo their string keys (`"weights": weights`) is left.
    ("echoed keys", 'D = {\n    "min_value": min_value,\n    "weights": weights,\n}\n', {}, None),
    ("echoed keys", "f(\n    {\n        'a': a,\n        'bbbb': bbbb,\n    },\n)\n", {}, None),
    ("echoed keys", 'D = {\n    "min_value": min_value,\n    "weights": w,\n}\n', {},
     'D = {\n    "min_value": min_value,\n    "weights":   w,\n}\n'),
    ("echoed keys", 'D = {\n    "a": a,\n    "bbbb": self.bbbb,\n}\n', {},
     'D = {\n    "a":    a,\n    "bbbb": self.bbbb,\n}\n'),
    # Comment lines inside a block of statements do not part its run: the block lines up at one
    # column, or keeps the columns a person gave its groups; a blank line still parts it.
    ("comment lines", "x = 1\n# note\nfoo = 2\n", {}, "x   = 1\n# note\nfoo = 2\n"),
    ("comment lines", "class F:\n    A = 1\n    # two groups\n    BBBB = 2\n    CC = 3\n", {},
     "class F:\n    A    = 1\n    # two groups\n    BBBB = 2\n    CC   = 3\n"),
    ("comment lines", "a   = 1\nbbb = 2\n# group two\ncccccc = 3\nd      = 4\n", {}, None),
    ("comment lines", "a = 1\nbbb = 2\n\ncccccc = 3\nd = 4\n", {},
     "a   = 1\nbbb = 2\n\ncccccc = 3\nd      = 4\n"),
    ("comment lines", "a: int = 1\n# note\nbbbb: str = 2\n", {},
     "a:    int = 1\n# note\nbbbb: str = 2\n"),
    # A doc comment (`#:`) documents the line below it: it parts a block, and a fence opens
    # above it, never between it and what it documents.
    ("doc comments", "class E:\n    #: a\n    OK = 0\n    #: b\n    FAILED = 1\n", {}, None),
    ("doc comments", "#: d\nx = 1\nfoo_bar = 2\nyy = 3\nzzz = 4\n", TAG,
     fenced("#: d\n" + FOUR_ALIGNED)),
    ("doc comments", "# d\nx = 1\nfoo_bar = 2\nyy = 3\nzzz = 4\n", TAG,
     "# d\n" + fenced(FOUR_ALIGNED)),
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
