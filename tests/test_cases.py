"""The layout cases of data/cases/, one file each, as in Black's tests: an optional first line
`# flags: ...` of command-line options, the input, and after a line `# output` what the
command writes for it (no `# output`: the input comes back as it is). Each case is run
through `marlet -` with its flags, and its output through it once more, which must change
nothing. Files are read as bytes: trailing white space, tabs and page breaks are the case."""

from __future__ import annotations

import re
import shlex
from pathlib import Path

import pytest
from helpers import run_marlet

CASES = sorted((Path(__file__).parent / "data" / "cases").glob("*.py"))
OUTPUT = re.compile(r"^# output\n", re.MULTILINE)


def read_case(path: Path) -> tuple[list[str], str, str]:
    text = path.read_bytes().decode("utf-8")
    flags: list[str] = []
    if text.startswith("# flags:"):
        header, text = text.split("\n", 1)
        flags = shlex.split(header[len("# flags:"):])
    marker = OUTPUT.search(text)
    if marker is None:
        return flags, text, text
    return flags, text[:marker.start()], text[marker.end():]


@pytest.mark.parametrize("path", CASES, ids=[path.stem for path in CASES])
def test_case(path, tmp_path):
    flags, code, expected = read_case(path)
    (tmp_path / ".git").mkdir()  # a project of its own: no settings from around the run
    once = run_marlet(*flags, "-", cwd=tmp_path, stdin=code.encode())
    assert once.returncode == 0, once.stderr
    assert once.stdout.decode() == expected
    again = run_marlet(*flags, "-", cwd=tmp_path, stdin=expected.encode())
    assert again.returncode == 0, again.stderr
    assert again.stdout.decode() == expected  # the output is a fixpoint
