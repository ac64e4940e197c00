"""Protection of definition headers, judged by the real Black and Ruff (pinned in the test
extra): after `marlet --add-fmt-tag`, neither changes anything and a second marlet run changes
nothing; where a trailing `# fmt: skip` would not survive the formatter as written, the header
is left as it was; marlet's own `# fmt: skip` (known by its form) goes where its run no longer
forms, and a skip of any other form is the user's, and stays."""

from __future__ import annotations

import subprocess
import sys

import black
import pytest

import marlet

SKIP = "  # fmt: skip"


def black_format(code: str, line_length: int) -> str:
    return black.format_str(code, mode=black.Mode(line_length=line_length))


def ruff_format(code: str, line_length: int) -> str:
    done = subprocess.run(
        [sys.executable, "-m", "ruff", "format", "--isolated", "--no-cache", "--line-length",
         str(line_length), "-"], input=code, capture_output=True, text=True, check=True)
    return done.stdout


FORMATTERS = {"black": black_format, "ruff": ruff_format}


def protect(code: str, line_length: int = 88) -> str:
    """marlet --add-fmt-tag on `code`, checked as a formatter's user sees it: Black and Ruff
    change nothing in the result, and a second run of marlet changes nothing."""
    out = marlet.format_str(code, add_fmt_tag=True, line_length=line_length)
    for name, tool in FORMATTERS.items():
        assert tool(out, line_length) == out, f"{name} changes marlet's output:\n{out}"
    assert marlet.format_str(out, add_fmt_tag=True, line_length=line_length) == out
    return out


PARAMETERS = "(\n    a: int,\n    bbbb: str,\n    cc: bytes,\n)"


def method(body: str, indent: str = "    ") -> str:
    header = f"def f(\n    self,\n    a: int,\n    bbbb: str,\n    cc: bytes,\n) -> None:\n{body}"
    return "".join(indent + line if line.strip() else line
                   for line in header.splitlines(keepends=True))


# Black-formatted code (Ruff writes it alike) with a definition whose parameters line up, and
# whether marlet protects it with `# fmt: skip`. Black keeps a skipped header as it is, but
# reads it as a plain statement, not as a definition: it then joins a body on the same line
# onto the `def` line, puts an empty line in front of a nested def, class or decorator that
# opens the body, and sets the blank lines above the header by the rules for statements (one
# after an import or a module docstring at column 0; one or two after a stub definition).
HEADERS = {
    # The body on the header's line: overloads, Protocol methods, stubs.
    "overload stubs": (
        "from typing import overload\n\n\n"
        f"@overload\ndef f{PARAMETERS} -> None: ...\n"
        f"@overload\ndef f{PARAMETERS.replace('int', 'str')} -> None: ...\n",
        False),
    "protocol method": (
        "class P(Protocol):\n" + method("    ...\n").replace(":\n        ...", ": ..."),
        False),
    "stub with a comment": (f"def f{PARAMETERS} -> None: ...  # a stub\n", False),
    # A body that starts with a definition or a decorator.
    "nested def": (f"def f{PARAMETERS} -> None:\n    def g():\n        pass\n", False),
    "nested async def": (
        f"def f{PARAMETERS} -> None:\n    async def g():\n        pass\n", False),
    "nested class": (f"def f{PARAMETERS} -> None:\n    class G:\n        pass\n", False),
    "nested decorator": (
        f"def f{PARAMETERS} -> None:\n    @d\n    def g():\n        pass\n", False),
    "opening with a def, two blank lines above": (
        f"x = 1\n\n\ndef f{PARAMETERS} -> None:\n    def g():\n        pass\n", False),
    "opening with a class, a column-0 comment above": (
        f"x = 1\n\n\n# a comment\ndef f{PARAMETERS} -> None:\n    class G:\n        pass\n",
        False),
    "method opening with a def, an indented comment above": (
        "class A:\n    x = 1\n\n    # a comment\n"
        + method("    def g():\n        pass\n\n    return g\n"), False),
    # Blank lines above that Black sets by the rules for statements.
    "two blank lines below an import": (
        f"import os\n\n\ndef f{PARAMETERS} -> None:\n    pass\n", False),
    "a column-0 comment below an import": (
        f"import os\n\n\n# a comment\ndef f{PARAMETERS} -> None:\n    pass\n", False),
    "below a module docstring": (
        f'"""A module."""\n\n\ndef f{PARAMETERS} -> None:\n    pass\n', False),
    "right below a stub": (
        "class A:\n    def g(self) -> None: ...\n" + method("    pass\n"), False),
    # Where the skip survives: it is placed.
    "decorated, below an import": (
        f"import os\n\n\n@d\ndef f{PARAMETERS} -> None:\n    pass\n", True),
    "below a statement": (f"x = 1\n\n\ndef f{PARAMETERS} -> None:\n    x = 1\n", True),
    "a method below a comment": (
        "class A:\n    x = 1\n\n    # a comment\n" + method("    return 1\n"), True),
    "a comment opening the body": (
        f"def f{PARAMETERS} -> None:\n    # a comment\n    def g():\n        pass\n", True),
    "below an import in a class": (
        "class A:\n    import os\n\n" + method("    pass\n"), True),
}


@pytest.mark.parametrize("code, protected", HEADERS.values(), ids=HEADERS.keys())
def test_a_skipped_header_survives_black_and_ruff(code, protected):
    for name, tool in FORMATTERS.items():
        assert tool(code, 88) == code, f"the case is not {name}'s own output"
    out = protect(code)
    assert (SKIP in out) == protected
    if not protected:
        assert out == code  # the run is left as written


# marlet's own `# fmt: skip` is known by its form: two spaces and the comment at the end of a
# definition header where Black keeps it, over parameters padded after their colons. Where the
# run under it no longer forms (a line deleted, the header grown past the line length), the
# header gets its minimal gaps back and loses the skip, as the same code gets from scratch.
DISSOLVED = {
    "one padded parameter": (
        "def f(\n    a:   int,\n) -> None:  # fmt: skip\n    pass\n", 88,
        "def f(\n    a: int,\n) -> None:\n    pass\n"),
    "a bare star between two parameters that gain two columns": (
        "def f(\n    self,\n    a:   int,\n    *,\n    bbb: str,\n) -> None:  # fmt: skip\n"
        "    pass\n", 88,
        "def f(\n    self,\n    a: int,\n    *,\n    bbb: str,\n) -> None:\n    pass\n"),
    "a header too long to take the skip again": (
        "def f(\n    a:   int,\n    bbb: str,\n    cc:  bytes,\n) -> dict[str, int]:  # fmt: skip\n"
        "    pass\n", 30,
        "def f(\n    a: int,\n    bbb: str,\n    cc: bytes,\n) -> dict[str, int]:\n    pass\n"),
}


@pytest.mark.parametrize("code, line_length, expected", DISSOLVED.values(), ids=DISSOLVED.keys())
def test_marlets_own_skip_over_a_run_that_dissolves_goes(code, line_length, expected):
    assert protect(code, line_length) == expected


# A `# fmt: skip` of any other form is the user's: what it holds stays as it was, and the
# formatters keep it.
USER_SKIPS = {
    "on a header of one line": ("def f(a:   int, bbb: str) -> None:  # fmt: skip\n    pass\n", 88),
}


@pytest.mark.parametrize("code, line_length", USER_SKIPS.values(), ids=USER_SKIPS.keys())
def test_a_users_skip_that_marlet_does_not_place_stays(code, line_length):
    assert protect(code, line_length) == code


def test_a_header_outside_the_line_ranges_keeps_its_skip():
    header = "def f(\n    a:   int,\n    bbb: str,\n) -> None:  # fmt: skip\n    pass\n\n\n"
    out = marlet.format_str(header + "x = 1\nyyyy = 2\nzz = 3\nw = 4\n", add_fmt_tag=True,
                            line_ranges=[(8, 11)])
    assert out == header + (
        "#             fmt: off\nx    = 1\nyyyy = 2\nzz   = 3\nw    = 4\n#             fmt: on\n")
