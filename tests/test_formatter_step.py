"""One formatting step (`--formatter black|ruff`): marlet's own protection taken away, the
formatter with the project's configuration, then the alignment. Compared with the real
thing: `black` or `ruff format` and then `marlet --add-fmt-tag`, run one after the other."""

from __future__ import annotations

import json
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

from helpers import OFF, ON, run_marlet
from marlet import api, formatters

FORMATTERS = ("black", "ruff")
# Standard library modules that Black and Ruff change (quotes, spacing, wrapping).
STDLIB = ("colorsys.py", "textwrap.py", "fractions.py", "calendar.py", "shlex.py")
UNFORMATTED = (
    "import os\n"
    "TIMEOUT=30\n"
    "port  =  compute( 8080,1 )\n"
    "target   ='html'\n"
    "level=5\n"
    "options={'since':1,\n"
    "  'version': 2,'target':target}\n"
    "def run(path:str,count:int=3,*,verbose:bool=False):\n"
    "  '''Run it.'''\n"
    "  first=path\n"
    "  longer_name=count\n"
    "  return first,longer_name\n"
)


def formatter_command(formatter: str) -> list[str]:
    if formatter == "black":
        return [sys.executable, "-m", "black", "-q"]
    return [formatters.ruff_binary(), "format", "-q", "--no-cache"]


def sources() -> list[tuple[str, str]]:
    stdlib = Path(sysconfig.get_paths()["stdlib"])
    return [("snippet.py", UNFORMATTED)] + [
        (name, (stdlib / name).read_text(encoding="utf-8")) for name in STDLIB]


def two_steps(folder: Path, formatter: str, *marlet_args: str) -> dict[str, bytes]:
    """The files of `folder` after the formatter's own command and then marlet."""
    subprocess.run([*formatter_command(formatter), "."], cwd=folder, check=True,
                   capture_output=True)
    assert run_marlet(*marlet_args, ".", cwd=folder).returncode == 0
    return {path.name: path.read_bytes() for path in sorted(folder.glob("*.py"))}


def write_all(folder: Path, files: list[tuple[str, str]]) -> None:
    folder.mkdir()
    (folder / "pyproject.toml").write_text("[tool.black]\nline-length = 88\n")
    for name, text in files:
        (folder / name).write_text(text, encoding="utf-8")


@pytest.mark.parametrize("formatter", FORMATTERS)
def test_one_step_is_the_formatter_then_marlet(tmp_path: Path, formatter: str) -> None:
    files = sources()
    write_all(tmp_path / "two", files)
    expected = two_steps(tmp_path / "two", formatter, "--add-fmt-tag")
    one = tmp_path / "one"
    write_all(one, files)
    result = run_marlet("--formatter", formatter, "--add-fmt-tag", "--no-cache", ".", cwd=one)
    assert result.returncode == 0, result.stderr
    got = {path.name: path.read_bytes() for path in sorted(one.glob("*.py"))}
    assert got == expected
    assert any(OFF.encode() in text for text in got.values())
    # A second run changes nothing, and the formatter's own check passes on the result.
    again = run_marlet("--formatter", formatter, "--add-fmt-tag", "--check", "--no-cache", ".",
                       cwd=one)
    assert again.returncode == 0, again.stderr
    check = [*formatter_command(formatter), "--check", "."]
    assert subprocess.run(check, cwd=one, capture_output=True).returncode == 0

    # Without --add-fmt-tag: no fence, and the fenced result without its fences and skips,
    # where the runs left for what their protection would cost, or for being logic in a
    # function's body, line up (nothing costs lines).
    bare = tmp_path / "bare"
    write_all(bare, files)
    assert run_marlet("--formatter", formatter, "--no-cache", ".", cwd=bare).returncode == 0
    stripped = tmp_path / "stripped"
    write_all(stripped, [(name, api.strip_own(text.decode())) for name, text in got.items()])
    assert run_marlet("--no-cache", ".", cwd=stripped).returncode == 0
    for path in sorted(bare.glob("*.py")):
        text = path.read_text(encoding="utf-8")
        assert OFF not in text
        assert text == (stripped / path.name).read_text(encoding="utf-8")
        assert run_marlet("--formatter", formatter, "--check", path).returncode == 0


# Edits inside a fenced run: spacing, a new entry, a deleted line, a new line.
EDITS = [
    ("compute(8080, 1)", "compute( 8080,1 )"),
    ('"version": 2,', '"version": 2,\n        "since":since,'),
    ("TIMEOUT = 30\n", ""),
    ("TIMEOUT = 30\n", "TIMEOUT = 30\nextra_setting  =4\n"),
]


@pytest.mark.parametrize("formatter", FORMATTERS)
@pytest.mark.parametrize("before, after", EDITS)
def test_an_edit_inside_a_fence_comes_out_as_from_scratch(formatter: str, before: str,
                                                          after: str) -> None:
    fenced = api.format_str(UNFORMATTED, formatter=formatter, add_fmt_tag=True)
    assert OFF in fenced and before in fenced
    edited = fenced.replace(before, after, 1)
    scratch = api.format_str(api.strip_own(edited), formatter=formatter, add_fmt_tag=True)
    assert api.format_str(edited, formatter=formatter, add_fmt_tag=True) == scratch
    assert api.format_str(scratch, formatter=formatter, add_fmt_tag=True) == scratch


@pytest.mark.parametrize("formatter", FORMATTERS)
def test_the_formatters_configuration_is_the_projects(tmp_path: Path, formatter: str) -> None:
    long = "value = function_name(argument_one, argument_two, argument_three)\n"
    (tmp_path / "a.py").write_text(long)
    table = "[tool.black]\n" if formatter == "black" else "[tool.ruff]\n"
    (tmp_path / "pyproject.toml").write_text(table + "line-length = 60\n")
    assert run_marlet("--formatter", formatter, "a.py", cwd=tmp_path).returncode == 0
    assert (tmp_path / "a.py").read_text() == (
        "value = function_name(\n    argument_one, argument_two, argument_three\n)\n")
    # The cache keys on the formatter's settings: a new line length formats the file anew.
    (tmp_path / "b.py").write_text(long)
    assert run_marlet("--formatter", formatter, ".", cwd=tmp_path).returncode == 0
    (tmp_path / "pyproject.toml").write_text(table + "line-length = 100\n")
    (tmp_path / "a.py").write_text(long)
    (tmp_path / "b.py").write_text(long)
    assert run_marlet("--formatter", formatter, "--check", ".", cwd=tmp_path).returncode == 0


@pytest.mark.parametrize("formatter", FORMATTERS)
def test_stdin_check_diff_and_line_ranges(tmp_path: Path, formatter: str) -> None:
    code = "a=1\nbbb=2\n\n\nc=3\ndddd=4\n"
    done = run_marlet("--formatter", formatter, "--stdin-filename", tmp_path / "s.py", "-",
                      stdin=code.encode())
    assert done.stdout.decode() == "a   = 1\nbbb = 2\n\n\nc    = 3\ndddd = 4\n"
    (tmp_path / "f.py").write_text(code)
    assert run_marlet("--formatter", formatter, "--check", tmp_path / "f.py").returncode == 1
    diff = run_marlet("--formatter", formatter, "--diff", tmp_path / "f.py")
    assert "+bbb = 2" in diff.stdout.decode()
    assert (tmp_path / "f.py").read_text() == code
    # Only lines 5-6 are formatted, and only their run is aligned.
    ranged = run_marlet("--formatter", formatter, "--line-ranges", "5-6", "-",
                        stdin=code.encode())
    assert ranged.stdout.decode() == "a=1\nbbb=2\n\n\nc    = 3\ndddd = 4\n"


def test_a_notebook_goes_through_ruff_as_a_notebook(tmp_path: Path) -> None:
    cell = {"cell_type": "code", "execution_count": None, "metadata": {}, "outputs": [],
            "source": ["x=1\n", "foo  =  22"]}
    notebook = {"cells": [cell], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    path = tmp_path / "n.ipynb"
    path.write_text(json.dumps(notebook, indent=1) + "\n")
    assert run_marlet("--formatter", "ruff", path).returncode == 0
    source = json.loads(path.read_text())["cells"][0]["source"]
    assert source == ["x   = 1\n", "foo = 22"]
    assert run_marlet("--formatter", "ruff", "--check", path).returncode == 0


@pytest.mark.parametrize("formatter, hide", [
    ("black", {"black": None}),
    ("ruff", {"ruff": None}),
])
def test_a_missing_formatter_names_its_extra(tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                                             formatter: str, hide: dict) -> None:
    for name, value in hide.items():
        monkeypatch.setitem(sys.modules, name, value)
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    (tmp_path / "a.py").write_text("x=1\nfoo=2\n")
    done = run_marlet("--formatter", formatter, tmp_path / "a.py")
    assert done.returncode == 2
    assert done.stderr.strip().splitlines() == [
        f"error: {formatter.capitalize()} is not installed; install it with: "
        f"pip install 'marlet[{formatter}]'"]
    assert (tmp_path / "a.py").read_text() == "x=1\nfoo=2\n"


@pytest.mark.parametrize("formatter", FORMATTERS)
def test_a_refused_file_is_left_and_the_others_go_on(tmp_path: Path, formatter: str) -> None:
    (tmp_path / "bad.py").write_text("x = (1,\n")
    (tmp_path / "good.py").write_text("x=1\nfoo=2\n")
    done = run_marlet("--formatter", formatter, "--no-cache", tmp_path)
    assert done.returncode == 123
    errors = [line for line in done.stderr.splitlines() if line.startswith("error:")]
    assert len(errors) == 1
    assert errors[0].startswith(f"error: cannot format {tmp_path / 'bad.py'}: ")
    assert "Traceback" not in done.stderr
    assert (tmp_path / "bad.py").read_text() == "x = (1,\n"
    assert (tmp_path / "good.py").read_text() == "x   = 1\nfoo = 2\n"


@pytest.mark.parametrize("formatter", FORMATTERS)
def test_ast_check_compares_input_and_final_output(formatter: str) -> None:
    code = "def f():\n    '''Doc.\n\n       More.   '''\n    a=1\n    bb=2\n"
    out = api.format_str(code, formatter=formatter, ast_check=True)
    assert out == 'def f():\n    """Doc.\n\n    More."""\n    a  = 1\n    bb = 2\n'


def test_strip_on_the_command_line(tmp_path: Path) -> None:
    (tmp_path / "a.py").write_text(f"{OFF}\nx   = 1\nfoo = 2\n{ON}\n# fmt: off\ny   = 3\n")
    assert run_marlet("--strip", tmp_path / "a.py").returncode == 0
    assert (tmp_path / "a.py").read_text() == "x   = 1\nfoo = 2\n# fmt: off\ny   = 3\n"
    assert run_marlet("--strip", "--formatter", "black", tmp_path / "a.py").returncode == 2


def test_black_that_hangs_is_bounded(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    import time

    from marlet import step

    def hang(*args: object, **kwargs: object) -> str:
        time.sleep(30)
        return ""

    monkeypatch.setattr(step, "BLACK_TIMEOUT", 0.5)
    monkeypatch.setattr(formatters, "black_format", hang)
    (tmp_path / "a.py").write_text("x=1\nfoo=2\n")
    done = run_marlet("--formatter", "black", "--no-cache", tmp_path / "a.py")
    assert done.returncode == 123
    assert f"error: cannot format {tmp_path / 'a.py'}: black did not finish within 0.5 s" \
        in done.stderr
    assert (tmp_path / "a.py").read_text() == "x=1\nfoo=2\n"
