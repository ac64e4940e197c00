"""Buffer reformatting: grouping into Blocks, alignment, fences, and the lines left alone."""

import subprocess
import sys
import textwrap

import pytest
from helpers import OFF, ON

POINT = [
    "class Point:",
    "    def setup(self, scale=2):",
    "        self.x = compute(1, scale)",
    "        self.y_pos = compute(22, scale)",
    "        self.z = -1",
    "",
    "        if self.x: return self.x",
    "        total = self.x + self.y_pos",
]
POINT_ALIGNED = [
    "        self . x     = compute(1 , scale)",
    "        self . y_pos = compute(22, scale)",
]
POINT_TAIL = [
    "        self.z = -1",
    "",
    "        " + OFF,
    "        if self.x: return self.x",
    "        " + ON,
    "        total = self.x + self.y_pos",
]

CASES = [
    # (input lines, add_fmt_tag, output lines)
    (POINT, False, POINT[:2] + POINT_ALIGNED + POINT_TAIL),
    (POINT, True, POINT[:2] + ["        " + OFF] + POINT_ALIGNED + ["        " + ON] + POINT_TAIL),
    ([], False, []),
    (["x = 1", "foo = 22"], False, ["x   = 1", "foo = 22"]),
    (["    x = 1", "    foo = 22"], True,
     ["    " + OFF, "    x   = 1", "    foo = 22", "    " + ON]),
    (["a = f(1, 2)", "bbb = g(10, 20)", "cc = h(100, 2000)"], False,
     ["a   = f(1  , 2   )", "bbb = g(10 , 20  )", "cc  = h(100, 2000)"]),
    (["a = 1", "a = 100"], False, ["a = 1", "a = 100"]),
    (["x = 1", "", "y = 2"], False, ["x = 1", "", "y = 2"]),
    # A Block closed by a blank line is fenced like any other.
    (["x = 1", "y = 2", ""], True, [OFF, "x = 1", "y = 2", ON, ""]),
    (["x = 1", "y = 2", "", "z = 3"], False, ["x = 1", "y = 2", "", "z = 3"]),
    (["x = 1", "y = 2", "z()"], True, [OFF, "x = 1", "y = 2", ON, "z()"]),
    (["   ", "\t", "x  =  1   "], False, ["", "", "x  =  1"]),
    (["a = 1", "  a = 1"], False, ["a = 1", "  a = 1"]),
    (["x = 1  # one", "y = 2  # two"], False, ["x = 1  # one", "y = 2  # two"]),
    (["x = y", "x = None"], False, ["x = y", "x = None"]),
    (["\r", "\r"], False, ["", ""]),
    (["  \r", "  \r"], False, ["  ", "  "]),  # an empty joined line keeps its indent
    # One-line compound statements are fenced whatever the flag says.
    (["    if x: return y"], False, ["    " + OFF, "    if x: return y", "    " + ON]),
    (["if x:"], False, ["if x:"]),
    (["if x:   "], False, ["if x:"]),
    (["if x:  # why"], False, ["if x:  # why"]),
    (["else: pass"], False, [OFF, "else: pass", ON]),
    (["else : pass"], False, ["else : pass"]),
    (["elif(x): y"], False, ["elif(x): y"]),
    (["class_ = 1"], False, ["class_ = 1"]),
    (["while x: y"], False, ["while x: y"]),
    (["async def f(): pass"], False, ["async def f(): pass"]),
    (["def f(a: int) -> int: return a"], False, [OFF, "def f(a: int) -> int: return a", ON]),
    (["for k in {1: 2}: pass"], False, [OFF, "for k in {1: 2}: pass", ON]),
    (['if s == ":": pass'], False, [OFF, 'if s == ":": pass', ON]),
    (["if d[1:2]: pass"], False, [OFF, "if d[1:2]: pass", ON]),
    (['if a == "b\\"c": d'], False, [OFF, 'if a == "b\\"c": d', ON]),
    (["if s == '\\'': x"], False, [OFF, "if s == '\\'': x", ON]),
    (["if (a and"], False, ["if (a and"]),
    (["  # if x: y  "], False, ["  # if x: y"]),
    # White space of any kind after the header colon is blank.
    (["if x:\r"], False, ["if x:"]),
    (["if x: \f"], False, ["if x:"]),
]


@pytest.mark.parametrize("lines, tag, expected", CASES)
def test_reformat_lines(tok, lines, tag, expected):
    assert tok.reformat_lines(lines, tag) == expected


def line_with_token_bytes(n: int) -> str:
    # "v = " plus a number: the tokens "v", "=" and a number of n - 2 digits.
    return "v = " + "1" * (n - 2)


@pytest.mark.parametrize(
    "sizes, blocks",
    [((20, 26, 32), [2, 1]), ((20, 30), [2]), ((20, 31), [1, 1]), ((20, 29, 31), [2, 1])],
)
def test_grouping_tolerates_ten_token_bytes_against_the_first_line(tok, sizes, blocks):
    lines = [line_with_token_bytes(n) for n in sizes]
    out = tok.reformat_lines(lines, True)
    fenced_runs = [out[i + 1 : out.index(ON, i)] for i, line in enumerate(out) if line == OFF]
    assert [len(run) for run in fenced_runs] == [b for b in blocks if b > 1]
    assert len(out) == len(lines) + 2 * sum(1 for b in blocks if b > 1)


def test_grouping_ignores_earlier_padding(tok):
    # By raw length these two lines differ by 11 bytes; by their tokens they are alike.
    assert tok.reformat_buffer("x            = 1\ny = 2\n") == "x = 1\ny = 2\n"
    once = tok.reformat_buffer("a = 1\nbbbbbbbbbbb = 2\nc = 3\n")
    assert once == "a           = 1\nbbbbbbbbbbb = 2\nc           = 3\n"
    assert tok.reformat_buffer(once) == once


STRING_CASES = [
    # Lines inside or ending inside a string literal come out byte for byte.
    ('x = 1\nyy = 2\ns = """a  =  b\n  c   d  \n\n    \n"""\nz = 3\nw = 4\n',
     'x  = 1\nyy = 2\ns = """a  =  b\n  c   d  \n\n    \n"""\nz = 3\nw = 4\n'),
    ("a = '''x\nb =  1'''; c =  2\nd = 3\n", "a = '''x\nb =  1'''; c =  2\nd = 3\n"),
    ("s = 'a\\\n  b  '\nt = 1\n", "s = 'a\\\n  b  '\nt = 1\n"),
    ('x = f(1, """\nif a: b\n""")\n', 'x = f(1, """\nif a: b\n""")\n'),
    ('d = """x\r\n y \r\n"""\r\n', 'd = """x\n y \n"""\n'),
    # A closing line is scanned from just after its closing quotes.
    ('s = """a\n""" + """b\nc"""\nx = 1\n', 's = """a\n""" + """b\nc"""\nx = 1\n'),
    # An unterminated one-quote string without a final backslash does not run on.
    ("x = 'abc\nif a: b\n", f"x = 'abc\n{OFF}\nif a: b\n{ON}\n"),
]


@pytest.mark.parametrize("code, expected", STRING_CASES)
def test_strings_are_never_touched(tok, code, expected):
    assert tok.reformat_buffer(code) == expected
    assert tok.reformat_buffer(code, True).replace(OFF + "\n", "").replace(ON + "\n", "") == (
        expected.replace(OFF + "\n", "").replace(ON + "\n", "")
    )


FMT_OFF_CASES = [
    ("# fmt: off\nx  =  1\nyy = 2\n  \n# fmt: on\na = 1\nbb = 2\n",
     "# fmt: off\nx  =  1\nyy = 2\n  \n# fmt: on\na  = 1\nbb = 2\n"),
    ("    #fmt:off  \nif x: y\n#   fmt:   on\t\n", "    #fmt:off  \nif x: y\n#   fmt:   on\t\n"),
    ("# fmt: off\nx  =  1\nyy  =  2\n", "# fmt: off\nx  =  1\nyy  =  2\n"),  # runs to the end
    ('# fmt: off\ns = """\n# fmt: on\n"""\nx  =  1\n# fmt: on\nx  =  1\n',
     '# fmt: off\ns = """\n# fmt: on\n"""\nx  =  1\n# fmt: on\nx  =  1\n'),
    ("# fmt: offx\nif x: y\n", f"# fmt: offx\n{OFF}\nif x: y\n{ON}\n"),
    ("x = 1  # fmt: off\nif x: y\n", f"x = 1  # fmt: off\n{OFF}\nif x: y\n{ON}\n"),
    # Found by fuzzing: a fence line with a CRLF end comes out as a plain fence line.
    (f"{OFF}\r\nx  =  1\r\n{ON}\r\r\n", f"{OFF}\nx  =  1\n{ON}\r\n"),
    (f"{ON}\r\r\r\n", f"{ON}\n"),
]


@pytest.mark.parametrize("code, expected", FMT_OFF_CASES)
def test_fmt_off_regions_are_left_alone(tok, code, expected):
    assert tok.reformat_buffer(code) == expected


@pytest.mark.parametrize(
    "code",
    [
        "x = 1\ny = 2\nz = a + \\\n    b\n",
        "if x: return c or \\\n    d\n",
        "v = a or \\\nif x: y\n",
        "a = b + \\\n    c\nd = e + \\\n    f\n",
        "x = 1 + \\\ny = 2\nz = 3\n",
        's = """a\n""" + \\\nif x: y\n',
    ],
)
def test_no_fence_inside_a_continued_statement(tok, code):
    out = tok.reformat_buffer(code, True).splitlines()
    for before, after in zip(out, out[1:]):
        if after.strip() in (OFF, ON):
            assert not before.endswith("\\"), out


def test_own_output_is_stable_and_gets_no_second_fences(tok):
    code = textwrap.dedent("""\
        x = 1
        foo = 22
        if a: b
        ok = call(1, 2)
        fine = call(10, 2)
    """)
    for tag in (False, True):
        once = tok.reformat_buffer(code, tag)
        assert tok.reformat_buffer(once, tag) == once
    assert tok.reformat_buffer(code, True).count(OFF) == 3


@pytest.mark.parametrize(
    "code, expected",
    [
        ("", ""),
        ("x = 1", "x = 1\n"),
        ("x = 1\n", "x = 1\n"),
        ("\n", "\n"),
        ("\n\n", "\n\n"),
        ("   \n", "\n"),
        ("a\n\n", "a\n\n"),
        ("x = 1\r\nfoo = 22\r\n", "x   = 1\nfoo = 22\n"),
        ("a\rb = 1\x0cc\n", "a\rb = 1\x0cc\n"),
    ],
)
def test_reformat_buffer_line_ends(tok, code, expected):
    assert tok.reformat_buffer(code) == expected


def test_buffer_and_lines_agree(tok):
    code = "\n".join(POINT) + "\n"
    assert tok.reformat_buffer(code, True) == "".join(
        line + "\n" for line in tok.reformat_lines(POINT, True)
    )
    # A line holding a newline of its own stays one line of the list.
    assert tok.reformat_lines(["x = 'a\nb'", "y = 'c\nd'"]) == ["x = 'a\nb'", "y = 'c\nd'"]


def test_debug_trace_goes_to_file_descriptor_one():
    code = (
        "import _marlet, sys\n"
        "t = _marlet.PythonLineTokenizer()\n"
        "sys.stdout = sys.stderr\n"  # the trace must bypass the interpreter's sys.stdout
        "out = t.reformat_lines(['x = 1', '    y = 2', ''], debug=True)\n"
        "assert out == t.reformat_lines(['x = 1', '    y = 2', '']), out\n"
        "print(repr(t.reformat_buffer('a = 1\\n', False, True)))\n"
        "t.reformat_lines([], debug=True)\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert run.stdout == "reformat 0x = 1\nreformat 1    y = 2\nreformat 2\nreformat 0a = 1\n"
    assert run.stderr == "'a = 1\\n'\n"


def test_non_ascii_names_stay_whole(tok):
    code = "café = 1\nnaïve_x = 22\n名前 = 3\n"
    assert tok.reformat_buffer(code) == code
    assert tok.reformat_buffer("x = 'é'\nyy = 'ü'\n") == "x  = 'é'\nyy = 'ü'\n"
