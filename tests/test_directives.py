"""The user's directives as Black and Ruff read them, and lines that only look like marlet's fences.

A region that either formatter leaves alone is the user's: marlet aligns nothing inside it and
never closes it early with a fence line of its own. Which comments open and close a region,
and where a region ends, is shown here with the real Black and Ruff (pinned in the test extra),
so that a new version of either that reads them otherwise shows up as a failing case. A line
inside a string literal is text, never a directive, however much it looks like a fence."""

from __future__ import annotations

import ast
import subprocess
import sys
import textwrap

import pytest
from helpers import OFF, ON, run_marlet

import marlet

black = pytest.importorskip("black")

# Text that both formatters rewrite when they see it: it shows who honoured the region.
RAW = "m = [1,0,0,1]\n"
RUN = "x = 1\nfoo = 22\nyy = 3\nzz = 4\n"  # a run marlet would align
AFTER = "a = 1\nbbbb = 2\nc = 3\ndd = 4\n"  # below the region: marlet aligns (and fences) it
AFTER_ALIGNED = "a    = 1\nbbbb = 2\nc    = 3\ndd   = 4\n"


def black_format(code: str) -> str:
    return black.format_str(code, mode=black.Mode())


def ruff_format(code: str) -> str:
    done = subprocess.run([sys.executable, "-m", "ruff", "format", "--isolated", "--no-cache", "-"],
                          input=code, capture_output=True, text=True, check=True)
    return done.stdout


# (region, text below it, Black keeps the region, Ruff keeps it, it runs to the end of the file).
# The region holds RUN and RAW, at the indentation of {body} or {indented_body}.
REGIONS = [
    pytest.param("# fmt: off  # reason\n{body}# fmt: on\n", AFTER, True, False, False,
                 id="off-reason"),
    pytest.param("# fmt: off # reason\n{body}# fmt: on\n", AFTER, True, False, False,
                 id="off-one-space"),
    pytest.param("# fmt: off; reason\n{body}# fmt: on\n", AFTER, True, False, False,
                 id="off-semicolon"),
    pytest.param("# noqa # fmt: off\n{body}# fmt: on\n", AFTER, True, False, False,
                 id="noqa-off"),
    pytest.param("# yapf:disable\n{body}# yapf:enable\n", AFTER, False, True, False,
                 id="yapf-no-space"),
    pytest.param("#fmt:off\n{body}#fmt:on\n", AFTER, True, True, False, id="no-spaces"),
    pytest.param("# fmt:off\n{body}# fmt:on\n", AFTER, True, True, False, id="no-space-after"),
    pytest.param("# yapf: disable\n{body}# yapf: enable\n", AFTER, True, True, False, id="yapf"),
    pytest.param("#yapf:disable\n{body}#yapf:enable\n", AFTER, False, True, False,
                 id="yapf-no-spaces"),
    # Black closes at `# fmt: on  # reason`, Ruff does not: the wider reading holds.
    pytest.param("# fmt: off\n# fmt: on  # reason\n{body}# fmt: on\n", AFTER, False, True, False,
                 id="on-reason"),
    # A `# fmt: on` inside a nested block closes nothing: the region runs to the end of the file.
    pytest.param("# fmt: off\nif x:\n    pass\n    # fmt: on\n{body}", AFTER, True, True, True,
                 id="on-in-a-nested-block"),
    # A region ends with the block that holds its `# fmt: off`, whatever comes inside.
    pytest.param("def g():\n    # fmt: off\n    if y:\n        pass\n        # fmt: on\n"
                 "{indented_body}", "\n\n" + AFTER, True, True, False,
                 id="to-the-end-of-its-block"),
    # A page break on a line of its own ends no block.
    pytest.param("def g():\n    # fmt: off\n    pass\n\f\n{indented_body}    # fmt: on\n",
                 "\n\n" + AFTER, True, True, False, id="a-page-break-in-a-block"),
    # A `# fmt: off` at column 0 above an indented statement belongs to that statement's block.
    pytest.param("def g():\n    pass\n# fmt: off\n{indented_body}    # fmt: on\n", "\n\n" + AFTER,
                 True, True, False, id="off-at-column-0-in-a-block"),
]


def region_code(region: str, after: str) -> tuple[str, str, str]:
    """The region's text, the whole code, and what the region holds as it is written there."""
    indented = textwrap.indent(RUN + RAW, "    ")
    text = region.format(body=RUN + RAW, indented_body=indented)
    return text, text + after, indented if "{indented_body}" in region else RUN + RAW


@pytest.mark.parametrize("region, after, black_keeps, ruff_keeps, to_the_end", REGIONS)
def test_black_and_ruff_keep_these_regions(region, after, black_keeps, ruff_keeps, to_the_end):
    # In the cases that run to the end of the file, RUN and RAW stand after the `# fmt: on`.
    _, code, held = region_code(region, after)
    assert (held in black_format(code)) == black_keeps
    assert (held in ruff_format(code)) == ruff_keeps


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("add_fmt_tag", [False, True])
@pytest.mark.parametrize("region, after, black_keeps, ruff_keeps, to_the_end", REGIONS)
def test_marlet_aligns_nothing_in_a_region_either_formatter_keeps(region, after, black_keeps,
                                                                  ruff_keeps, to_the_end, layout,
                                                                  add_fmt_tag):
    text, code, held = region_code(region, after)
    out = marlet.format_str(code, layout=layout, add_fmt_tag=add_fmt_tag)
    if to_the_end:
        assert out == code
        return
    below = f"{OFF}\n{AFTER_ALIGNED}{ON}\n" if add_fmt_tag else AFTER_ALIGNED
    assert out == text + after.replace(AFTER, below)
    if add_fmt_tag:
        # marlet's fences did not cut the region short: the formatters keep what they kept.
        assert (held in black_format(out)) == black_keeps
        assert (held in ruff_format(out)) == ruff_keeps


LOOKALIKES = [
    pytest.param(f'DOC = """\n{OFF}\nx  = 1\n{ON}\n"""\n', id="both-in-a-string"),
    pytest.param(f'DOC = """\n    {OFF}\n    x  = 1\n    {ON}\n"""\n',
                 id="both-indented-in-a-string"),
    pytest.param(f'def f():\n    """\n    {OFF}\n    """\n    x = 1\n    {ON}\n    y = 2\n',
                 id="off-in-a-docstring-on-in-code"),
    pytest.param(f'{OFF}\nx = 1\ns = """\n{ON}\n"""\n', id="off-in-code-on-in-a-string"),
    pytest.param(f'{OFF}\nx   = 1\nfoo = """\n{ON}\n"""\n{ON}\n', id="a-string-inside-own-fences"),
]


def strings_of(code: str) -> list[str]:
    return [node.value for node in ast.walk(ast.parse(code))
            if isinstance(node, ast.Constant) and isinstance(node.value, str)]


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("safe", [True, False])
@pytest.mark.parametrize("add_fmt_tag", [False, True])
@pytest.mark.parametrize("code", LOOKALIKES)
def test_lines_in_strings_that_look_like_fences_are_text(code, add_fmt_tag, safe, layout):
    code += AFTER
    out = marlet.format_str(code, layout=layout, add_fmt_tag=add_fmt_tag, safe=safe)
    assert strings_of(out) == strings_of(code)
    assert ast.dump(ast.parse(out)) == ast.dump(ast.parse(code))
    assert marlet.format_str(out, layout=layout, add_fmt_tag=add_fmt_tag, safe=safe) == out


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("flags", [(), ("--fast",)])
def test_a_string_of_fence_lines_above_a_run_is_kept_and_the_run_fenced(flags, layout, tmp_path):
    string = f'DOC = """\n{OFF}\nx  = 1\n{ON}\n"""\n'
    code = string + AFTER
    result = run_marlet("--add-fmt-tag", "--layout", layout, *flags, "-", cwd=tmp_path,
                        stdin=code.encode())
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode() == f"{string}{OFF}\n{AFTER_ALIGNED}{ON}\n"


SKIPPED = "m = [1,0,0,1]  # fmt: skip\n"


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("code", [
    pytest.param(AFTER + SKIPPED, id="next-line"),
    pytest.param(AFTER + "# a note\n" + SKIPPED, id="a-comment-between"),
    pytest.param(AFTER + "cc = 3\n" + SKIPPED, id="a-longer-run"),
    pytest.param(AFTER + "m = [\n    1,0,0,1]  # fmt: skip\n", id="over-lines"),
    pytest.param("if g:\n    a = 1\n    bbb = 2\n    c = 3\n    dd = 4\n    " + SKIPPED,
                 id="in-a-block"),
])
def test_no_closing_fence_directly_above_a_users_skip(code, layout):
    # Ruff does not honour a `# fmt: skip` on the statement right after a `# fmt: on`.
    out = marlet.format_str(code, layout=layout, add_fmt_tag=True)
    lines = out.splitlines()
    for k, line in enumerate(lines):
        if line.strip() == ON.strip():
            following = next((x for x in lines[k + 1:] if not x.lstrip().startswith("#")), "")
            assert following == "" or "fmt: skip" not in following, out
    assert ruff_format(out) == out
    if black_format(code) == code:
        assert black_format(out) == out
    assert marlet.format_str(out, layout=layout, add_fmt_tag=True) == out


@pytest.mark.parametrize("layout, expected", [
    # The line right above the skip is left out of the run; the rest is fenced.
    ("anchors", f"{OFF}\n{AFTER_ALIGNED}{ON}\ncc = 3\n{SKIPPED}"),
    # The tokens layout cannot shorten a run: it is left as it was.
    ("tokens", f"{AFTER}cc = 3\n{SKIPPED}"),
], ids=["anchors", "tokens"])
def test_the_run_above_a_users_skip_stops_short_of_it(layout, expected):
    assert marlet.format_str(AFTER + "cc = 3\n" + SKIPPED, layout=layout,
                             add_fmt_tag=True) == expected


def test_a_blank_line_between_a_fenced_run_and_a_users_skip_is_enough():
    code = AFTER + "\n" + SKIPPED
    out = marlet.format_str(code, add_fmt_tag=True)
    assert out == f"{OFF}\n{AFTER_ALIGNED}{ON}\n\n{SKIPPED}"
    assert ruff_format(out) == out
    assert black_format(out) == out
