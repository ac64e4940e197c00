"""Taking marlet's own protection away (`_native.strip_own`, `marlet --strip`): its fence lines
and its `# fmt: skip` on definition headers go, a user's stay, every other line is kept."""

from __future__ import annotations

import pytest

from helpers import OFF, ON
from marlet import _native, api

HEADER = "def f(\n    alpha: int = 1,\n    b: str = 'x',\n    cc: bool = True,\n):\n    pass\n"
# runs fenced
RUNS = "x = 1\nfoob = 22\nyy = 3\nzzz = 4\nd = {\n    'a': 1,\n    'bbbb': 2,\n    'cc': 3,\n    'd': 4,\n}\n"


@pytest.mark.parametrize("code, stripped", [
    # marlet's fences around a run, at the top level and in a block
    (f"{OFF}\nx   = 1\nfoo = 22\n{ON}\n", "x   = 1\nfoo = 22\n"),
    (f"if a:\n    {OFF}\n    x   = 1\n    foo = 22\n    {ON}\n", "if a:\n    x   = 1\n    foo = 22\n"),
    # its skip on a header whose parameters it aligned, after a comment of the user's too
    ("def f(\n    a:   int,\n    bbb: str,\n):  # fmt: skip\n    pass\n",
     "def f(\n    a:   int,\n    bbb: str,\n):\n    pass\n"),
    ("def f(\n    a:   int,\n    bbb: str,\n):  # note  # fmt: skip\n    pass\n",
     "def f(\n    a:   int,\n    bbb: str,\n):  # note\n    pass\n"),
    # a user's fences and skips, and a skip on parameters nobody aligned, stay
    ("# fmt: off\nx   = 1\n# fmt: on\n", "# fmt: off\nx   = 1\n# fmt: on\n"),
    ("x   = 1  # fmt: skip\n", "x   = 1  # fmt: skip\n"),
    ("def f(\n    a: int,\n    bbb: str,\n):  # fmt: skip\n    pass\n",
     "def f(\n    a: int,\n    bbb: str,\n):  # fmt: skip\n    pass\n"),
    # a fence-off line of marlet's with no fence-on after it is not a pair
    (f"{OFF}\nx = 1\n", f"{OFF}\nx = 1\n"),
    # no final newline
    (f"{OFF}\nx   = 1\nfoo = 22\n{ON}", "x   = 1\nfoo = 22\n"),
    ("x = 1", "x = 1"),
    ("", ""),
])
def test_strip_own(code: str, stripped: str) -> None:
    assert _native.strip_own(code) == stripped
    assert _native.strip_own(stripped) == stripped


@pytest.mark.parametrize("code", [HEADER, RUNS, HEADER + RUNS])
def test_strip_takes_away_what_add_fmt_tag_added(code: str) -> None:
    fenced = api.format_str(code, add_fmt_tag=True)
    assert fenced != code
    assert _native.strip_own(fenced) == api.format_str(code)
