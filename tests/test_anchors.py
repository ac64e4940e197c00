"""The anchors layout beyond the cases of data/cases/: the user's directives in both layouts,
edited fenced runs, what holds for any module, and where the line length comes from."""

from __future__ import annotations

import re
import textwrap

import pytest
from helpers import OFF, ON, run_marlet
from hypothesis import given, settings
from hypothesis import strategies as st

import _marlet
import marlet

DIRECTIVES = [
    "# fmt: off\nx = 1\nfoo = 2\n# fmt: on\n",     # the user's region
    "x = 1  # fmt: skip\nfoo = 2\n",               # the user's skip
    "# yapf: disable\nx = 1\nfoo = 2\n",           # yapf's region, to the end
]


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("code", DIRECTIVES)
def test_a_users_directive_keeps_what_it_holds(layout, code):
    assert marlet.format_str(code, layout=layout) == code


YAPF_REGION = "# yapf: disable\nx = 1\nfoo = 2\n# yapf: enable\ny = 1\nbar = 2\n"


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_a_yapf_region_is_kept_and_alignment_resumes_after_it(layout):
    assert marlet.format_str(YAPF_REGION, layout=layout) == YAPF_REGION.replace(
        "y = 1", "y   = 1")


def test_reformat_buffer_reads_no_yapf_region():
    # The extension's own alignment is what it always was: fmt: off regions only.
    assert _marlet.PythonLineTokenizer().reformat_buffer(YAPF_REGION) == YAPF_REGION.replace(
        "x = 1", "x   = 1").replace("y = 1", "y   = 1")


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_an_edited_fenced_run_is_aligned_and_protected_again(layout):
    first = marlet.format_str("x = 1\nfoob = 22\nyy = 3\nzzz = 4\n", add_fmt_tag=True, layout=layout)
    assert first == f"{OFF}\nx    = 1\nfoob = 22\nyy   = 3\nzzz  = 4\n{ON}\n"
    edited = first.replace("foob", "foobar")
    assert marlet.format_str(edited, add_fmt_tag=True, layout=layout) == (
        f"{OFF}\nx      = 1\nfoobar = 22\nyy     = 3\nzzz    = 4\n{ON}\n")
    # Without --add-fmt-tag, marlet's fences stay, and so does what they hold; a user's own
    # fences (one space) keep what they hold.
    assert marlet.format_str(edited, layout=layout) == edited
    users = edited.replace("#             fmt:", "# fmt:")
    assert marlet.format_str(users, add_fmt_tag=True, layout=layout) == users
    # A pair of marlet's fences with nothing left between them goes.
    emptied = f"{OFF}\n{ON}\nx = 1\nfoob = 22\nyy = 3\nzzz = 4\n"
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


def test_the_tokens_layout_is_still_there():
    assert marlet.format_str("x = f(a,b)\nfoo = f(c,d)\n", layout="tokens") == (
        "x   = f(a, b)\nfoo = f(c, d)\n")
    with pytest.raises(ValueError, match="layout must be"):
        marlet.format_str("x = 1\n", layout="columns")
    with pytest.raises(ValueError, match="line_length"):
        marlet.format_str("x = 1\n", line_length=0)


# Lines of code a module is made of; the property below strings them together.
PIECES = ["x = 1", "foo = 22", "count += 3", "name: str", "port: int = 80", "run(x)  # a",
          "y = 2  # bb", "check(a, 'abc', 2, 3) # too many", "z = f(1) # c", "d = {", "    'a': 1,", "    'bbb': (1, 22),", "    'cc': (333, 4),", "}",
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


# Lines that the tokens layout re-spaces into other tokens (`(1 - x)` inside a call becomes
# `1-x`, which reads as `1-` and `x`), lines written that way already, and their neighbours.
RESPACED = ["a = f((1 - x), 2)", "bb = f((1 - y), 3)", "c = f((1-x), 2)", "d = g((6 + 1 if 1 else 2))",
            "ok(p.match(s, 10, 10 + len(s)))", "ok(p.fullmatch(s, 10, 10 + len(s)))", "x = 1",
            "foo = 22", "", "if x: y = (1, (2 - 3))"]


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from(RESPACED), max_size=10), st.booleans())
def test_one_pass_of_the_tokens_layout_changes_nothing_in_a_second(lines, add_fmt_tag):
    code = "\n".join(lines) + "\n"
    once = marlet.format_str(code, layout="tokens", add_fmt_tag=add_fmt_tag, safe=False)
    assert marlet.format_str(once, layout="tokens", add_fmt_tag=add_fmt_tag, safe=False) == once


# --- settings -----------------------------------------------------------------------------

LINES = "x = 1\nfoo = 2\n\nlonger_name = 3\nyy = 4\n"  # the second block is 15 columns wide
WIDE = "x   = 1\nfoo = 2\n\nlonger_name = 3\nyy          = 4\n"  # at 88
NARROW = "x   = 1\nfoo = 2\n\nlonger_name = 3\nyy = 4\n"  # at 12: the second block left


@pytest.mark.parametrize("files, args, expected", [
    ({}, [], WIDE),
    ({"pyproject.toml": "[tool.marlet]\nline-length = 12\n"}, [], NARROW),
    ({"pyproject.toml": "[tool.black]\nline-length = 12\n"}, [], NARROW),
    ({"pyproject.toml": "[tool.ruff]\nline-length = 12\n"}, [], NARROW),
    ({"ruff.toml": "line-length = 12\n"}, [], NARROW),
    ({".ruff.toml": "line-length = 12\n"}, [], NARROW),
    # marlet's own setting first, then Black's, then Ruff's; the command line wins.
    ({"pyproject.toml": "[tool.marlet]\nline-length = 88\n[tool.black]\nline-length = 12\n"},
     [], WIDE),
    ({"pyproject.toml": "[tool.black]\nline-length = 88\n[tool.ruff]\nline-length = 12\n"},
     [], WIDE),
    ({"pyproject.toml": "[tool.black]\nline-length = 12\n"}, ["--line-length", "88"], WIDE),
    ({"pyproject.toml": '[tool.marlet]\nlayout = "tokens"\n'}, [], WIDE),
])
def test_the_line_length_comes_from_marlet_then_black_then_ruff(tmp_path, files, args,
                                                                expected):
    (tmp_path / ".git").mkdir()
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    (tmp_path / "a.py").write_text(LINES)
    result = run_marlet(*args, "a.py", cwd=tmp_path)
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
    result = run_marlet("a.py", cwd=tmp_path)
    assert result.returncode == 2 and message in result.stderr
    assert result.stderr.count("\n") == 1


@pytest.mark.parametrize("args", [["--layout", "columns"], ["--line-length", "0"],
                                  ["--line-length", "x"]])
def test_bad_layout_options_are_usage_errors(tmp_path, args):
    (tmp_path / "a.py").write_text(LINES)
    assert run_marlet(*args, "a.py", cwd=tmp_path).returncode == 2


def test_nothing_after_a_replacement_field_over_lines_is_laid_out():
    # Python 3.12+: a field of a triple-quoted f-string may go on over lines and hold comments
    # with quotes in them; the line tokenizer does not read those as Python does.
    code = ('x = f"""\n{  # it\'s a comment\n    3\n}"""\na = 1\nbbb = 2\n'
            'y = f"""\n{  # f\'a {b}\'\n    86  # c\n}"""\n')
    once = marlet.format_str(code, safe=False, add_fmt_tag=True)
    assert once == code
    assert marlet.format_str("a = 1\nbbb = 2\n" + code, safe=False).startswith("a   = 1\n")
