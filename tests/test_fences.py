"""Fences that other formatters keep: where marlet puts them, and Black and Ruff on the result.

Where the fences go are the cases fence_tokens_*.py of data/cases/; here are the runs that no
fence can protect. The interop tests run the real Black and Ruff (pinned in the test extra):
`tool`, then `marlet --add-fmt-tag`, then `tool --check` and `marlet --add-fmt-tag --check`
must all be clean, and every fenced run (and every definition header protected with
`# fmt: skip`) must come through the tool byte for byte, in both layouts."""

from __future__ import annotations

import pathlib
import random
import re
import shutil
import subprocess
import sys
import textwrap

import pytest
import stdlib_corpus
from helpers import OFF, ON, run_marlet

import marlet

DATA = pathlib.Path(__file__).parent / "data"
FENCED = re.compile(r"^[ \t]*#             fmt: off\n.*?^[ \t]*#             fmt: on\n",
                    re.MULTILINE | re.DOTALL)
DEFINITION = re.compile(r"^[ \t]*(?:async )?def \w")


def skipped_headers(text: str) -> list[str]:
    """The definition headers that end in a trailing `# fmt: skip`, each as a block of lines."""
    lines = text.splitlines(keepends=True)
    headers = []
    for end, line in enumerate(lines):
        if line.rstrip("\n").endswith("  # fmt: skip"):
            start = end
            while start > 0 and end - start < 200 and not DEFINITION.match(lines[start]):
                start -= 1
            if DEFINITION.match(lines[start]):
                headers.append("".join(lines[start:end + 1]))
    return headers


def fenced(code: str, layout: str = "tokens") -> str:
    return marlet.format_str(textwrap.dedent(code), add_fmt_tag=True, layout=layout)


@pytest.mark.parametrize(
    "code",
    [
        # No fence is kept in front of the body of an elif, else, except, finally or case.
        "if x:\n    pass\nelif (\n    a\n    and bbb == 22\n    and c == 3\n):\n    pass\n",
        "try:\n    pass\nexcept (\n    Aaa,\n    B,\n):\n    pass\n",
        # A directive of the user's inside the statement is never nested into or broken.
        "v = [\n    # fmt: off\n    (1, 2),\n    (333, 4),\n]\n",
        "v = [\n    (1, 2),\n    (333, 4),\n]  # fmt: skip\n",
        "v = [\n    (1, 2),\n    (333, 4),\n]  # yapf: disable\n",
        "match x:\n    case {\n        'a': 1,\n        'bbb': 2,\n    }:\n        pass\n",
    ],
)
@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_runs_that_no_fence_can_protect_are_left_as_they_were(code, layout):
    assert fenced(code, layout) == code


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
def test_user_fmt_off_regions_stay_whole(layout):
    code = "# fmt: off\nx  = [1,2]\n# fmt: on\na = 1\nbbbb = 2\nc = 3\ndd = 4\n"
    assert fenced(code, layout) == (
        f"# fmt: off\nx  = [1,2]\n# fmt: on\n{OFF}\na    = 1\nbbbb = 2\nc    = 3\ndd   = 4\n{ON}\n")


# --- the real formatters -------------------------------------------------------------------

TOOLS = {
    "black": lambda check: [sys.executable, "-m", "black", "-q", *(["--check"] if check else [])],
    "ruff": lambda check: [sys.executable, "-m", "ruff", "format", "-q", "--isolated",
                           "--no-cache", *(["--check"] if check else [])],
}


def have(tool: str) -> bool:
    return subprocess.run([*TOOLS[tool](False)[:3], "--version"], capture_output=True).returncode == 0


def round_trip(tool: str, tree: pathlib.Path, env: dict[str, str], layout: str,
               process: bool = False) -> None:
    """tool, marlet, then both checks clean and every fenced run kept by the tool; marlet as
    a process of its own (`process`) where the tree is large enough for worker processes."""

    def marlet_command(*args: object):
        return run_marlet("-q", "--add-fmt-tag", "--layout", layout, *args, process=process)

    # From the tool's own fixpoint: a few files take it two runs to settle (Ruff on 3.14's
    # test_unicodedata.py), with or without marlet.
    for _ in range(3):
        subprocess.run([*TOOLS[tool](False), str(tree)], env=env, check=False)
        if subprocess.run([*TOOLS[tool](True), str(tree)], env=env,
                          capture_output=True).returncode == 0:
            break
    marlet_command(tree)
    after_marlet = {p: p.read_text() for p in sorted(tree.rglob("*.py"))}
    tool_check = subprocess.run([*TOOLS[tool](True), str(tree)], env=env, capture_output=True,
                                text=True)
    assert tool_check.returncode == 0, tool_check.stdout + tool_check.stderr
    marlet_check = marlet_command("--check", tree)
    assert marlet_check.returncode == 0, marlet_check.stderr
    subprocess.run([*TOOLS[tool](False), str(tree)], env=env, check=False)
    lost = [f"{p}: {run!r}" for p, text in after_marlet.items()
            for run in FENCED.findall(text) + skipped_headers(text) if run not in p.read_text()]
    assert not lost, "\n".join(lost[:5])


@pytest.fixture
def tool_env(tmp_path, monkeypatch):
    import os

    env = dict(os.environ, BLACK_CACHE_DIR=str(tmp_path / "black-cache"))
    return env


@pytest.mark.parametrize("layout", ["anchors", "tokens"])
@pytest.mark.parametrize("tool", sorted(TOOLS))
def test_hard_cases_survive_the_formatter(tool, layout, tmp_path, tool_env):
    if not have(tool):
        pytest.skip(f"{tool} is not installed")
    tree = tmp_path / "tree"
    tree.mkdir()
    shutil.copy(DATA / "interop_cases.py", tree / "cases.py")
    round_trip(tool, tree, tool_env, layout)
    text = (tree / "cases.py").read_text()
    # The cases did get protection, not only survive.
    assert text.count(OFF) >= (8 if layout == "tokens" else 7)
    assert layout == "tokens" or ") -> None:  # fmt: skip\n" in text
    assert "elif (\n        value == 2\n        and other_value == 33\n" in text


# Black-formatted code whose tokens layout joins tokens into others (`1.5` `+` `3.5j` into the
# number `1.5+3.5j`), so that the next pass reads its fenced lines with other tokens.
JOINED = {
    "complex numbers": (
        "class T:\n    def f(self):\n"
        + "".join(f'        self.assertEqual(format({z}, ""), str({z}))\n'
                  for z in ("1 + 3j", "1.5 + 3.5j", "3j", "3.2j", "3 + 0j", "3.2 + 0j"))),
}


@pytest.mark.parametrize("tool", sorted(TOOLS))
@pytest.mark.parametrize("code", JOINED.values(), ids=JOINED.keys())
def test_lines_the_tokens_layout_joins_stay_fenced(tool, code, tool_env):
    if not have(tool):
        pytest.skip(f"{tool} is not installed")
    out = fenced(code)
    assert out != code
    assert fenced(out) == out
    tool_run = subprocess.run([*TOOLS[tool](False), "-"], input=out, capture_output=True,
                              text=True, env=tool_env, check=True)
    assert tool_run.stdout == out


ALL_KINDS = "assignments,annotations,dict-values,tables,comments,defaults"
# Alignment that Black and Ruff undo unless it is protected, in code they leave as it is
# otherwise: colons lined up by hand (kept by marlet), and the second column of `defaults`.
PROTECTED = [  # the flags, the code, and how many fences and skips protect it
    ([], 3, 'LIMITS = {\n    "CPU"    : 4,\n    "MEMORY" : 512,\n}\n\n\n'
         "class Point:\n    x     : int\n    label : str\n\n\n"
         "def f(\n    host    : str,\n    timeout : float = 1.5,\n) -> None:\n    pass\n"),
    (["--align", ALL_KINDS], 2,
     "class Config:\n    port: int = 8080\n    user_name: str | None = None\n"
     '    host: str = "localhost"\n    retries: int = 3\n\n\n'
     "def connect(\n    host: str,\n    port: int = 8080,\n    timeout: float | None = None,\n"
     ") -> None:\n    pass\n"),
]


@pytest.mark.parametrize("tool", sorted(TOOLS))
@pytest.mark.parametrize("args, protections, code", PROTECTED)
def test_colons_lined_up_by_hand_and_defaults_survive_the_formatter(tool, args, protections,
                                                                    code, tmp_path, tool_env):
    if not have(tool):
        pytest.skip(f"{tool} is not installed")
    (tmp_path / ".git").mkdir()
    bare, marked = tmp_path / "bare.py", tmp_path / "marked.py"
    bare.write_text(code)
    marked.write_text(code)
    assert run_marlet("-q", *args, bare, cwd=tmp_path).returncode == 0
    assert run_marlet("-q", "--add-fmt-tag", *args, marked, cwd=tmp_path).returncode == 0
    aligned, protected = bare.read_text(), marked.read_text()
    assert protected.count(OFF) + protected.count("# fmt: skip") == protections
    subprocess.run([*TOOLS[tool](False), str(bare), str(marked)], env=tool_env, check=True)
    assert bare.read_text() != aligned  # unprotected, the tool undoes it
    assert marked.read_text() == protected
    assert run_marlet("--check", "--add-fmt-tag", *args, marked, cwd=tmp_path).returncode == 0


def stdlib_sample(every: int) -> list[pathlib.Path]:
    import ast
    import tokenize
    import warnings

    paths = []
    for path in stdlib_corpus.paths(every):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                # Ruff reads UTF-8 only, whatever the file's coding cookie says.
                with tokenize.open(path) as f:
                    ast.parse(f.read())
                path.read_bytes().decode("utf-8")
        except (SyntaxError, ValueError, UnicodeDecodeError, OSError):
            continue
        paths.append(path)
    return paths


# Ruff is fast enough for the whole standard library; Black takes about a second a file, so
# it gets a fixed sample (the report script in bench/ runs it over everything).
@pytest.mark.parametrize("tool, every, layout", [
    ("ruff", 1, "anchors"), ("black", 25, "anchors"), ("ruff", 5, "tokens"),
    ("black", 100, "tokens")])
def test_stdlib_survives_the_formatter(tool, every, layout, tmp_path, tool_env):
    if not have(tool):
        pytest.skip(f"{tool} is not installed")
    tree = tmp_path / "tree"
    for path in stdlib_sample(every):
        target = tree / path.relative_to(stdlib_corpus.ROOT)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    round_trip(tool, tree, tool_env, layout, process=True)



# Black-formatted code with runs that marlet fences (or protects with `# fmt: skip`), for the
# edits below: each is made once on marlet's output and once on the code as Black left it.
EDITED = {
    "assignments": "x = 1\nname = 2\nlonger_name = 3\ny = 4\n",
    "dict values": 'D = {\n    "a": 1,\n    "bbb": 2,\n    "cccccc": 3,\n    "dd": 4,\n}\n',
    "parameters": ("def f(\n    self,\n    a: int,\n    bbb: str,\n    cccccc: bytes,\n) -> None:\n"
                   "    pass\n"),
    "trailing comments": "run(a)  # one\nrun(bbbb)  # two\nrun(cc)  # three\nrun(d)  # four\n",
    # the shortest run that pays for its fences: an edit may leave it too short for them
    "a four-line run": "first = 1\nsecond_name = 2\nthird = 3\nfourth = 4\n",
}
NAME = re.compile(r'^\s*"?([A-Za-z_]\w*)')


def edited(lines: list[str], kind: str, k: int, rng: random.Random) -> list[str]:
    """`lines` after one edit of line k: deleted, its name cut to a third, or a copy of it
    under a longer name appended after it."""
    name = NAME.match(lines[k]).group(1)
    if kind == "delete":
        return lines[:k] + lines[k + 1:]
    if kind == "rename":
        return lines[:k] + [lines[k].replace(name, name[: max(1, len(name) // 3)], 1)] + lines[k + 1:]
    longer = lines[k].replace(name, f"{name}_{rng.choice('xyz') * rng.randint(1, 12)}", 1)
    return lines[:k + 1] + [longer] + lines[k + 1:]


@pytest.mark.parametrize("kind", ["delete", "rename", "append"])
@pytest.mark.parametrize("code", EDITED.values(), ids=EDITED.keys())
def test_an_edit_inside_a_fenced_run_gives_what_the_code_gives_from_scratch(code, kind):
    black = pytest.importorskip("black")

    def workflow(text: str) -> str:  # black; marlet --add-fmt-tag
        return marlet.format_str(black.format_str(text, mode=black.Mode()), add_fmt_tag=True)

    ours = workflow(code)
    assert ours != code  # something was aligned and protected
    fence_free = [line for line in ours.splitlines(keepends=True)
                  if line.strip() not in {OFF.strip(), ON.strip()}]
    assert workflow("".join(fence_free)) == ours  # its fences taken away, the same again
    lines = code.splitlines(keepends=True)
    assert len(fence_free) == len(lines)  # only gaps changed, and a skip was added
    rng = random.Random(29)
    for k, line in enumerate(lines):
        name = NAME.match(line)
        if not name or name.group(1) in {"self", "pass", "run"} or line.rstrip()[-1] in "{(:":
            continue  # a line of no run, or one that opens a block or a bracket
        state = rng.getstate()
        on_ours = edited(fence_free, kind, k, rng)
        rng.setstate(state)
        assert workflow("".join(on_ours)) == workflow("".join(edited(lines, kind, k, rng))), k


def test_ruff_ignores_fences_around_rows_so_a_long_display_is_not_fenced_for_a_few(tool_env):
    # Black keeps fences around some rows of a display; Ruff does not: no fence protects only
    # the rows (the long display itself: tests/data/cases/fence_none_around_a_long_display_*).
    code = 'D = {\n    "a": 1,\n    # fmt: off\n    "bb":  2,\n    # fmt: on\n    "c": 3,\n}\n'
    black = subprocess.run([sys.executable, "-m", "black", "-q", "-"], input=code, text=True,
                           capture_output=True, env=tool_env, check=True)
    ruff = subprocess.run([sys.executable, "-m", "ruff", "format", "--isolated", "-"], input=code,
                          text=True, capture_output=True, env=tool_env, check=True)
    assert black.stdout == code
    assert '"bb": 2,' in ruff.stdout
