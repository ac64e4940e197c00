"""The anchors layout: what lines up, what ends a run, widths, and what is never touched."""

from __future__ import annotations

import re
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _marlet
import marlet

OFF = "#             fmt: off"
ON = "#             fmt: on"


def aligned(code: str, **kwargs) -> str:
    return marlet.format_str(textwrap.dedent(code), **kwargs)


@pytest.mark.parametrize("code, expected", [
    # Each kind of anchor.
    ("n = 0\ncount += 1\n", "n      = 0\ncount += 1\n"),            # operators end together
    ("host: str\nport: int = 8080\nuser_name: str | None = None\n",
     "host:      str\nport:      int = 8080\nuser_name: str | None = None\n"),
    ("def f(\n    host: str,\n    timeout: float = 1.5,\n) -> None:\n    pass\n",
     "def f(\n    host:    str,\n    timeout: float = 1.5,\n) -> None:\n    pass\n"),
    ('d = {\n    "red": 1,\n    "green": 22,\n}\n', 'd = {\n    "red":   1,\n    "green": 22,\n}\n'),
    ('C = [\n    ("add", 1, 2, 3),\n    ("subtract", 5, 3, 2),\n    ("mul", 2, 3, 16),\n]\n',
     'C = [\n    ("add",      1, 2,  3),\n    ("subtract", 5, 3,  2),\n    ("mul",      2, 3, 16),\n]\n'),
    ('COLORS = {\n    "red": (255, 0, 0),\n    "green": (0, 128, 0),\n}\n',
     'COLORS = {\n    "red":   (255,   0, 0),\n    "green": (0,   128, 0),\n}\n'),
    ("P = [\n    Point(1, -20),\n    Point(300, 4),\n]\n",
     "P = [\n    Point(1,   -20),\n    Point(300,   4),\n]\n"),
    ("run(x)  # one\nstop(x, y)  # all\n", "run(x)      # one\nstop(x, y)  # all\n"),
    ("x = 1  # a\nfoo = 22  # b\n", "x   = 1   # a\nfoo = 22  # b\n"),  # comments go last
    # Display widths: wide characters take two columns, combining marks none.
    ("名前 = 1\nfoo = 2\n", "名前 = 1\nfoo  = 2\n"),
    ("e\u0301 = 1\nfoo = 2\n", "e\u0301   = 1\nfoo = 2\n"),
    ("f('名前')  # a\nlonger(1)  # b\n", "f('名前')  # a\nlonger(1)  # b\n"),  # 9 columns each
])
def test_anchors_line_up(code, expected):
    assert aligned(code) == expected
    assert aligned(expected) == expected  # and stay so


@pytest.mark.parametrize("code", [
    "x = 1\n\nfoo = 2\n",                          # a blank line
    "x = 1\n# note\nfoo = 2\n",                    # a comment line
    "x = 1\nprint(x)\nfoo = 2\n",                  # a line without the anchor
    "if x:\n    y = 1\nfoo = 2\n",                 # another indentation
    "x\t= 1\nfoo = 2\n",                           # a tab in the lead
    "x = 1\n\x0cfoo = 2\n",                        # a page break
    "x = 1\nfoo = (\n    2\n)\n",                  # not a one-line statement
    "x = '''a\n'''\nfoo = 2\n",                    # starts inside a string
    "# fmt: off\nx = 1\nfoo = 2\n# fmt: on\n",     # the user's region
    "x = 1  # fmt: skip\nfoo = 2\n",               # the user's skip
    "# yapf: disable\nx = 1\nfoo = 2\n",
    # Never an anchor: keyword arguments, defaults without annotation, slices, lambdas,
    # headers, operators inside expressions.
    "f(\n    a=1,\n    bbb=2,\n)\n",
    "def f(\n    a=1,\n    bbb=2,\n):\n    pass\n",
    "if a:\n    pass\nelif bbb:\n    pass\n",
    "x == 1\nfoo == 22\n",
    "x=1\nfoo = 2\n",                              # tight: not re-spaced
    'd = {\n    "a": 1,\n    **rest,\n    "bbb": 2,\n}\n',
    "a: int\n\n\ndef f():\n    pass\n",
])
def test_what_ends_a_run_or_is_never_an_anchor(code):
    assert marlet.format_str(code) == code


def test_gofmts_size_rule_keeps_one_long_name_from_pushing_the_block():
    long = "a_really_long_name_for_a_setting_of_the_whole_project_yes"
    code = f"a = 1\nbb = 2\n{long} = 3\nc = 4\nddd = 5\n"
    assert marlet.format_str(code) == f"a  = 1\nbb = 2\n{long} = 3\nc   = 4\nddd = 5\n"


@pytest.mark.parametrize("line_length, expected", [
    (88, "x      = 1\nfoo    = 2\nlonger = 3\n"),
    (9, "x   = 1\nfoo = 2\nlonger = 3\n"),   # the third line would reach 10: it ends the run
    (5, "x = 1\nfoo = 2\nlonger = 3\n"),     # longer already than the limit: left alone
])
def test_the_line_length_ends_a_run(line_length, expected):
    assert marlet.format_str("x = 1\nfoo = 2\nlonger = 3\n", line_length=line_length) == expected


def test_a_run_aligned_by_hand_is_kept_byte_for_byte():
    code = "x       = 1    # one\nfoo     = 22   # two\nbar_baz = 333  # three\n"
    assert marlet.format_str(code) == code
    # Comments lined up one space after the widest code stay; not lined up, they get two.
    tight = "NORMAL = 0x00 # dim\nBRIGHT = 0x08   # bright\n"
    assert marlet.format_str(tight) == "NORMAL = 0x00  # dim\nBRIGHT = 0x08  # bright\n"
    by_hand = "NORMAL     = 0x00 # dim\nBRIGHT_BG  = 0x8  # bright\n"
    assert marlet.format_str(by_hand) == by_hand
    # As are its own lines' other bytes: spaces inside expressions, trailing white space.
    odd = "x = f(a ,b)   \nfoo  =  [1,2]\n"
    assert marlet.format_str(odd) == "x   = f(a ,b)   \nfoo =  [1,2]\n"


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_an_edited_fenced_run_is_aligned_and_protected_again(layout):
    first = marlet.format_str("x = 1\nfoo = 22\n", add_fmt_tag=True, layout=layout)
    assert first == f"{OFF}\nx   = 1\nfoo = 22\n{ON}\n"
    edited = first.replace("foo", "foobar")
    assert marlet.format_str(edited, add_fmt_tag=True, layout=layout) == (
        f"{OFF}\nx      = 1\nfoobar = 22\n{ON}\n")
    # Without --add-fmt-tag, marlet's fences stay, and so does what they hold; a user's own
    # fences (one space) keep what they hold.
    assert marlet.format_str(edited, layout=layout) == edited
    users = edited.replace("#             fmt:", "# fmt:")
    assert marlet.format_str(users, add_fmt_tag=True, layout=layout) == users
    # A pair of marlet's fences with nothing left between them goes.
    emptied = f"{OFF}\n{ON}\nx = 1\nfoo = 22\n"
    assert marlet.format_str(emptied, add_fmt_tag=True, layout=layout) == first


def test_a_fenced_tokens_run_that_still_lines_up_is_left_as_marlet_wrote_it():
    # The tokens layout's spacing is not a fixpoint of itself (`+ len` gives `+len`, which
    # gives `+ len`): a run it fenced is kept, so that the first run writes what the
    # extension writes and a second run changes nothing.
    code = "t(p.match(s2, 10000, 10000 + len(s)))\nt(p.fullmatch(s2, 10000, 10000 + len(s)))\n"
    first = marlet.format_str(code, add_fmt_tag=True, layout="tokens")
    assert first == _marlet.PythonLineTokenizer().reformat_buffer(code, True)
    assert marlet.format_str(first, add_fmt_tag=True, layout="tokens") == first


def outside_fences(text: str) -> list[str]:
    lines, inside = [], False
    for line in text.splitlines():
        if line.strip() in (OFF, ON):
            inside = line.strip() == OFF
        elif not inside:
            lines.append(line)
    return lines


def test_every_line_the_tokens_layout_changes_stays_fenced():
    # Laid out again in a later pass, the rows of `get(... + 3, ...)` were no run any more,
    # and were left aligned outside the fences (Ruff on 3.15's test_images.py).
    code = textwrap.dedent("""\
        self.assertEqual(image2.width(), 15)
        self.assertEqual(image2.height(), 14)
        self.assertEqual(image2.get(0 + 3, 0 + 6), image.get(2, 3))
        self.assertEqual(image2.get(11 + 3, 7 + 6), image.get(13, 10))
        self.assertEqual(image2.get(2 + 3, 4 + 6), image.get(2 + 2, 4 + 3))
        """)
    out = marlet.format_str(code, add_fmt_tag=True, layout="tokens")
    assert out != code
    assert all(line in code.splitlines() for line in outside_fences(out))
    assert marlet.format_str(out, add_fmt_tag=True, layout="tokens") == out


def test_a_definition_header_is_protected_with_fmt_skip_and_placed_anew():
    code = "def f(\n    host: str,\n    timeout: float = 1.5,\n) -> None:\n    x = 1\n"
    once = marlet.format_str(code, add_fmt_tag=True)
    assert once == ("def f(\n    host:    str,\n    timeout: float = 1.5,\n"
                    ") -> None:  # fmt: skip\n    x = 1\n")
    renamed = once.replace("timeout", "t")
    assert marlet.format_str(renamed, add_fmt_tag=True) == (
        "def f(\n    host: str,\n    t:    float = 1.5,\n) -> None:  # fmt: skip\n    x = 1\n")
    # Edited so that no padding is left: the skip can no longer be told from a user's, and
    # stays.
    same = marlet.format_str(renamed, add_fmt_tag=True).replace("    t:    float", "    hust: float")
    assert marlet.format_str(same, add_fmt_tag=True) == same


@pytest.mark.parametrize("code", [
    # A run in a header other than a definition's parameters, or a decorator's: the fence
    # would stand between the header and its body.
    "for k in {\n    'a': 1,\n    'bbb': 2,\n}:\n    pass\n",
    "@d({\n    'a': 1,\n    'bbb': 2,\n})\ndef f():\n    pass\n",
    "if x:  # a\n    y = 1  # bb\n",
])
def test_runs_that_nothing_protects_are_left_as_they_were(code):
    assert marlet.format_str(code, add_fmt_tag=True) == code


def test_the_tokens_layout_is_still_there():
    assert marlet.format_str("x = f(a,b)\nfoo = f(c,d)\n", layout="tokens") == (
        "x   = f(a, b)\nfoo = f(c, d)\n")
    with pytest.raises(ValueError, match="layout must be"):
        marlet.format_str("x = 1\n", layout="columns")
    with pytest.raises(ValueError, match="line_length"):
        marlet.format_str("x = 1\n", line_length=0)


# Lines of code a module is made of; the property below strings them together.
PIECES = ["x = 1", "foo = 22", "count += 3", "name: str", "port: int = 80", "run(x)  # a",
          "y = 2  # bb", "d = {", "    'a': 1,", "    'bbb': (1, 22),", "    'cc': (333, 4),", "}",
          "def f(", "    a: int,", "    bbbb: str = 'x',", "):", "    pass", "", "# note",
          "名前 = 'é'", "s = '''a", "b'''", "t = [", "    (1, 2),", "    (333, 44),", "]"]


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from(PIECES), max_size=14), st.booleans(),
       st.integers(min_value=10, max_value=100))
def test_only_white_space_at_anchors_changes_and_a_second_pass_changes_nothing(
        lines, add_fmt_tag, line_length):
    code = "\n".join(lines) + "\n"
    try:
        once = marlet.format_str(code, add_fmt_tag=add_fmt_tag, line_length=line_length,
                                 safe=False)
    except marlet.FormatError:
        return
    own = re.compile(r"^[ \t]*#             fmt: (?:off|on)\n|  # fmt: skip$", re.MULTILINE)
    assert re.sub(r"[ ]", "", own.sub("", once)) == re.sub(r"[ ]", "", code)
    # Lines keep their order and their bytes outside the gaps.
    assert own.sub("", once).count("\n") == code.count("\n")
    assert marlet.format_str(once, add_fmt_tag=add_fmt_tag, line_length=line_length,
                             safe=False) == once


# --- settings -----------------------------------------------------------------------------

def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", "marlet", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True)


LINES = "x = 1\nfoo = 2\nlonger_name = 3\n"  # the third line reaches 15 columns aligned


@pytest.mark.parametrize("files, args, expected", [
    ({}, [], "x           = 1\nfoo         = 2\nlonger_name = 3\n"),       # 88
    ({"pyproject.toml": "[tool.marlet]\nline-length = 12\n"}, [], "x   = 1\nfoo = 2\n"),
    ({"pyproject.toml": "[tool.black]\nline-length = 12\n"}, [], "x   = 1\nfoo = 2\n"),
    ({"pyproject.toml": "[tool.ruff]\nline-length = 12\n"}, [], "x   = 1\nfoo = 2\n"),
    ({"ruff.toml": "line-length = 12\n"}, [], "x   = 1\nfoo = 2\n"),
    ({".ruff.toml": "line-length = 12\n"}, [], "x   = 1\nfoo = 2\n"),
    # marlet's own setting first, then Black's, then Ruff's; the command line wins.
    ({"pyproject.toml": "[tool.marlet]\nline-length = 88\n[tool.black]\nline-length = 12\n"},
     [], "x           = 1\nfoo         = 2\nlonger_name = 3\n"),
    ({"pyproject.toml": "[tool.black]\nline-length = 88\n[tool.ruff]\nline-length = 12\n"},
     [], "x           = 1\nfoo         = 2\nlonger_name = 3\n"),
    ({"pyproject.toml": "[tool.black]\nline-length = 12\n"}, ["--line-length", "88"],
     "x           = 1\nfoo         = 2\nlonger_name = 3\n"),
    ({"pyproject.toml": '[tool.marlet]\nlayout = "tokens"\n'}, [],
     "x           = 1\nfoo         = 2\nlonger_name = 3\n"),
])
def test_the_line_length_comes_from_marlet_then_black_then_ruff(tmp_path, files, args,
                                                                expected):
    (tmp_path / ".git").mkdir()
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    (tmp_path / "a.py").write_text(LINES)
    result = run(*args, "a.py", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "a.py").read_text().startswith(expected)


@pytest.mark.parametrize("pyproject, message", [
    ('[tool.marlet]\nlayout = "columns"\n', "layout must be 'anchors' or 'tokens'"),
    ("[tool.marlet]\nline-length = 0\n", "line-length must be at least 1"),
    ("[tool.marlet]\nline-length = '88'\n", "line-length must be an integer"),
])
def test_bad_layout_settings_are_usage_errors(tmp_path, pyproject, message):
    (tmp_path / "pyproject.toml").write_text(pyproject)
    (tmp_path / "a.py").write_text(LINES)
    result = run("a.py", cwd=tmp_path)
    assert result.returncode == 2 and message in result.stderr
    assert result.stderr.count("\n") == 1


@pytest.mark.parametrize("args", [["--layout", "columns"], ["--line-length", "0"],
                                  ["--line-length", "x"]])
def test_bad_layout_options_are_usage_errors(tmp_path, args):
    (tmp_path / "a.py").write_text(LINES)
    assert run(*args, "a.py", cwd=tmp_path).returncode == 2


def test_nothing_after_a_replacement_field_over_lines_is_laid_out():
    # Python 3.12+: a field of a triple-quoted f-string may go on over lines and hold comments
    # with quotes in them; the line tokenizer does not read those as Python does.
    code = ('x = f"""\n{  # it\'s a comment\n    3\n}"""\na = 1\nbbb = 2\n'
            'y = f"""\n{  # f\'a {b}\'\n    86  # c\n}"""\n')
    once = marlet.format_str(code, safe=False, add_fmt_tag=True)
    assert once == code
    assert marlet.format_str("a = 1\nbbb = 2\n" + code, safe=False).startswith("a   = 1\n")
