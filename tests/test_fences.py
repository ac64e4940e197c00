"""Fences that other formatters keep: where marlet puts them, and Black and Ruff on the result.

The placement table runs through marlet.format_str. The interop tests run the real Black and
Ruff (pinned in the test extra): `tool`, then `marlet --add-fmt-tag`, then `tool --check` and
`marlet --add-fmt-tag --check` must all be clean, and every fenced run (and every definition
header protected with `# fmt: skip`) must come through the tool byte for byte, in both
layouts."""

from __future__ import annotations

import pathlib
import re
import shutil
import subprocess
import sys
import textwrap

import pytest
import stdlib_corpus

import marlet

OFF = "#             fmt: off"
ON = "#             fmt: on"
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
    "code, expected",
    [
        # A run inside brackets is fenced around the whole statement.
        ('d = {\n    "a": 1,\n    "bbb": 2,\n}\n',
         f'{OFF}\nd = {{\n    "a"  : 1,\n    "bbb": 2,\n}}\n{ON}\n'),
        ("def f():\n    y = g(\n        a=1,\n        bbb=2,\n    )\n",
         f"def f():\n    {OFF}\n    y = g(\n        a   = 1,\n        bbb = 2,\n    )\n"
         f"    {ON}\n"),
        # A run ending a Block closed by a blank line is fenced too.
        ("x = 1\nfoo = 2\n\nz = 3\n", f"{OFF}\nx   = 1\nfoo = 2\n{ON}\n\nz = 3\n"),
        # The header of a first clause takes a fence before its body.
        ("if (\n    a\n    and bbb == 22\n    and c == 3\n):\n    pass\n",
         f"{OFF}\nif (\n    a\n    and bbb == 22\n    and c   == 3\n):\n{ON}\n    pass\n"),
        # A decorator's arguments: the fence goes round the decorator and the def line.
        ("@d(\n    a=1,\n    bbb=2,\n)\ndef f():\n    pass\n",
         f"{OFF}\n@d(\n    a   = 1,\n    bbb = 2,\n)\ndef f():\n{ON}\n    pass\n"),
        # Imports just above a fenced run join it (Ruff wants a blank line after imports).
        ("import os\nfrom a import b\nfrom ccc import d\n",
         f"{OFF}\nimport os\nfrom a   import b\nfrom ccc import d\n{ON}\n"),
        ("lazy import os\nlazy from a import b\nx = 1\nfoo = 2\n",  # lazy imports, 3.15
         f"{OFF}\nlazy import os\nlazy from a import b\nx   = 1\nfoo = 2\n{ON}\n"),
        ("lazy = 1\nx = 1\nfoo = 2\n", f"{OFF}\nlazy = 1\nx    = 1\nfoo  = 2\n{ON}\n"),
        # So do imports two blank lines above (Black allows one blank line there), but not
        # imports one blank line above.
        ("import os\n\n\nx = 1\nfoo = 2\n",
         f"{OFF}\nimport os\n\n\nx   = 1\nfoo = 2\n{ON}\n"),
        ("import os\n\nx = 1\nfoo = 2\n", f"import os\n\n{OFF}\nx   = 1\nfoo = 2\n{ON}\n"),
        # Blank lines that open a block stay inside the fence (Ruff would drop them).
        ("def f():\n\n    x = 1\n    foo = 2\n",
         f"def f():\n    {OFF}\n\n    x   = 1\n    foo = 2\n    {ON}\n"),
        # Two runs of one statement share one fence.
        ("v = [\n    (1, 2),\n    (333, 4),\n    {'a': 1, 'b': 2},\n    {'ccc': 1, 'd': 2},\n]\n",
         f"{OFF}\nv = [\n    (1  , 2),\n    (333, 4),\n    {{'a'  : 1, 'b': 2}},\n"
         f"    {{'ccc': 1, 'd': 2}},\n]\n{ON}\n"),
        # Runs of comments need no fence.
        ("#\n#\nx = 1\n", "#\n#\nx = 1\n"),
    ],
)
def test_fences_go_where_formatters_keep_them(code, expected):
    assert fenced(code) == expected
    assert marlet.format_str(expected, add_fmt_tag=True, layout="tokens") == expected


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


def test_user_fmt_off_regions_stay_whole():
    code = "# fmt: off\nx  = [1,2]\n# fmt: on\na = 1\nbbb = 2\n"
    assert fenced(code) == f"# fmt: off\nx  = [1,2]\n# fmt: on\n{OFF}\na   = 1\nbbb = 2\n{ON}\n"


# --- the real formatters -------------------------------------------------------------------

TOOLS = {
    "black": lambda check: [sys.executable, "-m", "black", "-q", *(["--check"] if check else [])],
    "ruff": lambda check: [sys.executable, "-m", "ruff", "format", "-q", "--isolated",
                           "--no-cache", *(["--check"] if check else [])],
}


def have(tool: str) -> bool:
    return subprocess.run([*TOOLS[tool](False)[:3], "--version"], capture_output=True).returncode == 0


def marlet_command(layout: str, *args: str) -> list[str]:
    return [sys.executable, "-m", "marlet", "-q", "--add-fmt-tag", "--layout", layout, *args]


def round_trip(tool: str, tree: pathlib.Path, env: dict[str, str], layout: str) -> None:
    """tool, marlet, then both checks clean and every fenced run kept by the tool."""
    # From the tool's own fixpoint: a few files take it two runs to settle (Ruff on 3.14's
    # test_unicodedata.py), with or without marlet.
    for _ in range(3):
        subprocess.run([*TOOLS[tool](False), str(tree)], env=env, check=False)
        if subprocess.run([*TOOLS[tool](True), str(tree)], env=env,
                          capture_output=True).returncode == 0:
            break
    subprocess.run(marlet_command(layout, str(tree)), env=env, check=False)
    after_marlet = {p: p.read_text() for p in sorted(tree.rglob("*.py"))}
    tool_check = subprocess.run([*TOOLS[tool](True), str(tree)], env=env, capture_output=True,
                                text=True)
    assert tool_check.returncode == 0, tool_check.stdout + tool_check.stderr
    marlet_check = subprocess.run(marlet_command(layout, "--check", str(tree)), env=env,
                                  capture_output=True, text=True)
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
    round_trip(tool, tree, tool_env, layout)
