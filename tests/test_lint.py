"""What a linter sees: after Black, `marlet --add-fmt-tag` adds no pycodestyle finding (default
settings, line length 88) but E221 and E272, the padding in front of an operator or a keyword
that alignment is, on marlet's own tree and on the hard cases of the interop tests; and Ruff's
lint fixes keep the alignment with the rules that the README names left out."""

from __future__ import annotations

import collections
import pathlib
import shutil
import subprocess
import sys

import pytest
from helpers import OFF, run_marlet

ROOT = pathlib.Path(__file__).resolve().parent.parent
ALIGNMENT = {"E221", "E272"}


def findings(tree: pathlib.Path) -> collections.Counter:
    result = subprocess.run([sys.executable, "-m", "pycodestyle", "--max-line-length=88",
                             str(tree)], capture_output=True, text=True)
    assert result.returncode in (0, 1), result.stderr
    return collections.Counter(line.split(": ", 1)[1].split()[0]
                               for line in result.stdout.splitlines() if ": " in line)


@pytest.mark.parametrize("sources", [
    ["src/marlet", "bench", "examples"],  # ours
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


def readme_ruff_ignores() -> dict[str, list[str]]:
    """The lint rules that the README tells users of each layout to leave out, from the
    configuration it gives to copy."""
    import re

    if sys.version_info >= (3, 11):
        import tomllib
    else:
        import tomli as tomllib
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split("### Ruff's lint rules\n", 1)[1].split("\n#", 1)[0]
    blocks = re.findall(r"```toml\n(.*?)```", section, re.S)
    return {layout: tomllib.loads(block)["tool"]["ruff"]["lint"]["ignore"]
            for layout, block in zip(("anchors", "tokens"), blocks, strict=True)}


def ruff_check(tree: pathlib.Path, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "ruff", "check", "--isolated", "--preview",
                           "--select", "E2", "--exit-zero", *args, str(tree)],
                          capture_output=True, text=True, check=True)


def ruff_findings(tree: pathlib.Path) -> collections.Counter:
    out = ruff_check(tree, "--statistics", "--output-format", "concise").stdout
    return collections.Counter({line.split()[1]: int(line.split()[0])
                                for line in out.splitlines() if line.strip()[:1].isdigit()})


def texts(tree: pathlib.Path) -> dict[str, str]:
    return {str(path): path.read_text() for path in sorted(tree.rglob("*.py"))}


# Code that each rule of the README's lists fires on once aligned, in one layout or the other.
LINT_CASES = """\
class Plugin:
    @fixture
    @staticmethod
    def make(x: int) -> int:
        return x


ROWS = [
    (1, None, "a"),
    (200, True, "bb"),
]
CALLS = [
    f(a=1, bb=2),
    f(ccc=3, d=4),
]
total = a + b  # sum
t = a + bbb  # other
value = items[0]
other = items[12]
result = [x for x in y]
second = [xx for xx in yy]
MAP = {
    "a": lambda: 0,
    "bbbb": lambda: 1,
    "cc": lambda: 2,
    "d": lambda: 3,
}
firsts.append(timed([*marlet, str(tree)], env))
seconds.append(timed([*marlet, str(tree)], env))
from common import corpus_paths  # noqa: E402
from formatters import bench_environment  # noqa: E402
"""


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_ruffs_lint_fixes_keep_the_alignment_with_the_readmes_rules_left_out(tmp_path, layout):
    tree = tmp_path / "tree"
    for folder in ("src/marlet", "bench", "examples"):
        shutil.copytree(ROOT / folder, tree / folder,
                        ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copyfile(ROOT / "tests/data/interop_cases.py", tree / "interop_cases.py")
    (tree / "lint_cases.py").write_text(LINT_CASES)
    # Code as Black and Ruff's fixes leave it, then marlet.
    for step in ("black", "ruff", "black"):
        if step == "ruff":
            ruff_check(tree, "--fix")
        else:
            subprocess.run([sys.executable, "-m", "black", "-q", str(tree)], check=True)
    before = ruff_findings(tree)
    result = run_marlet("-q", "--no-cache", "--add-fmt-tag", "--layout", layout, tree)
    assert result.returncode == 0, result.stderr
    # Each rule the README names fires on the aligned code, and no other rule is added.
    ignored = readme_ruff_ignores()[layout]
    added = ruff_findings(tree) - before
    assert set(added) == set(ignored), added
    aligned = texts(tree)
    # Left out, Ruff's fixes leave every byte; otherwise they undo alignment, fenced or not.
    ruff_check(tree, "--fix", "--ignore", ",".join(ignored))
    assert texts(tree) == aligned
    ruff_check(tree, "--fix")
    undone = {name for name, text in texts(tree).items() if text != aligned[name]}
    assert undone and any(OFF in aligned[name] for name in undone)
