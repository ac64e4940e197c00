"""What a linter sees: after Black, `marlet --add-fmt-tag` adds no pycodestyle finding (default
settings, line length 88) but E221 and E272, the padding in front of an operator or a keyword
that alignment is, on marlet's own tree and on the hard cases of the interop tests."""

from __future__ import annotations

import collections
import pathlib
import shutil
import subprocess
import sys

import pytest
from helpers import run_marlet

ROOT = pathlib.Path(__file__).resolve().parent.parent
ALIGNMENT = {"E221", "E272"}


def findings(tree: pathlib.Path) -> collections.Counter:
    result = subprocess.run([sys.executable, "-m", "pycodestyle", "--max-line-length=88",
                             str(tree)], capture_output=True, text=True)
    assert result.returncode in (0, 1), result.stderr
    return collections.Counter(line.split(": ", 1)[1].split()[0]
                               for line in result.stdout.splitlines() if ": " in line)


@pytest.mark.parametrize("sources", [
    ["src/marlet", "bench"],  # ours
    ["tests/data/interop_cases.py"],   # the hard cases
])
def test_after_black_marlet_adds_no_finding_but_the_padding_of_alignment(tmp_path, sources):
    tree = tmp_path / "tree"
    for source in sources:
        path = ROOT / source
        if not path.exists():
            pytest.skip(f"{source} is not in this checkout")
        if path.is_dir():
            shutil.copytree(path, tree / source, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            (tree / source).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, tree / source)
    subprocess.run([sys.executable, "-m", "black", "-q", str(tree)], check=True)
    before = findings(tree)
    result = run_marlet("-q", "--add-fmt-tag", tree)
    assert result.returncode == 0, result.stderr
    added = findings(tree) - before
    assert sum(added.values()) > 0  # it did align something
    assert not {code: n for code, n in added.items() if code not in ALIGNMENT}, added
