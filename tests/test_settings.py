"""Settings: the command line, [tool.marlet] in pyproject.toml, the language server's client
settings and format_str take the same values and refuse a bad one with the same message; the
line length falls back to Black's setting, then to the Ruff configuration of each file."""

from __future__ import annotations

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
import pytest_lsp
from lsprotocol import types
from pytest_lsp import ClientServerConfig, LanguageClient

import marlet
from marlet import cli

SERVER = [sys.executable, "-m", "marlet.server"]
TEXT = "x = 1\nfoo = 22\n"
KINDS = "assignments, annotations, defaults, dict-values, tables, comments"


@pytest_lsp.fixture(config=ClientServerConfig(server_command=SERVER))
async def client(lsp_client: LanguageClient):
    await lsp_client.initialize_session(types.InitializeParams(
        capabilities=types.ClientCapabilities()))
    yield
    await lsp_client.shutdown_session()


async def format_document(client: LanguageClient, path: Path) -> list[types.TextEdit] | None:
    client.text_document_did_open(types.DidOpenTextDocumentParams(
        text_document=types.TextDocumentItem(uri=path.as_uri(), language_id="python",
                                             version=1, text=TEXT)))
    return await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=types.TextDocumentIdentifier(uri=path.as_uri()),
        options=types.FormattingOptions(tab_size=4, insert_spaces=True)))


def command(args, capsys) -> tuple[int, str]:
    """The exit status and what `marlet ARGS` says on standard error, run in this process."""
    try:
        status = cli.main(args)
    except SystemExit as exit:  # argparse's usage errors
        status = exit.code
    return status, capsys.readouterr().err


def regex_error(pattern: str) -> str:
    try:
        re.compile(pattern)
    except re.error as error:
        return str(error)
    raise AssertionError(pattern)


# A setting, a value it refuses, and why; every surface that takes the setting says
# "<name> <why>" in its own frame.
BAD = [
    ("line-length", 0, "must be at least 1"),
    ("line-length", 99999999999999999999, "must be at most 2147483647"),
    ("line-length", 2**63, "must be at most 2147483647"),
    ("line-length", "x", "must be an integer"),
    ("layout", "columns", "must be 'anchors' or 'tokens'"),
    ("layout", 3, "must be 'anchors' or 'tokens'"),
    ("add-fmt-tag", "yes", "must be a boolean"),
    ("fast", 1, "must be a boolean"),
    ("workers", 0, "must be at least 1"),
    ("workers", "two", "must be an integer"),
    ("include", "", "must not be empty"),
    ("exclude", "(", f"is not a regex: {regex_error('(')}"),
    ("align", ["comments", "colons"], f"has no kind 'colons' (kinds: {KINDS})"),
    ("align", ["comments", ""], f"has no kind '' (kinds: {KINDS})"),
    ("align", "comments", f"must be a list of kinds ({KINDS})"),
    ("align", [1], f"must be a list of kinds ({KINDS})"),
]
FLAGS = ("add-fmt-tag", "fast")  # switches: the command line has no value to give them
SERVER_SETTINGS = ("line-length", "layout", "add-fmt-tag", "fast", "align")
API_NAMES = {"line-length": "line_length", "layout": "layout", "align": "align"}


def command_line_text(name: str, value: object) -> str | None:
    """What stands for `value` after the option on the command line, if anything can: for
    `align`, a list of names with commas between them."""
    if name != "align":
        return str(value)
    if isinstance(value, list) and all(isinstance(item, str) for item in value):
        return ",".join(value)
    return None


@pytest.mark.asyncio
@pytest.mark.parametrize("name, value, reason", BAD)
async def test_every_surface_refuses_a_bad_value_with_the_same_message(
        client, tmp_path, capsys, monkeypatch, name, value, reason):
    message = f"{name} {reason}"
    monkeypatch.chdir(tmp_path)
    (tmp_path / ".git").mkdir()
    (tmp_path / "a.py").write_text(TEXT)
    text = command_line_text(name, value)
    if name not in FLAGS and text is not None:  # the command line
        status, err = command([f"--{name}", text, "a.py"], capsys)
        assert status == 2 and err.endswith(f"\nmarlet: error: --{message}\n"), err
    # [tool.marlet], read by the command and by the server
    project = tmp_path / "project"
    project.mkdir()
    (project / "a.py").write_text(TEXT)
    pyproject = project / "pyproject.toml"
    pyproject.write_text(f"[tool.marlet]\n{name} = {json.dumps(value)}\n")
    status, err = command([str(project / "a.py")], capsys)
    assert (status, err) == (2, f"error: {pyproject}: [tool.marlet] {message}\n")
    if name in SERVER_SETTINGS:
        assert not await format_document(client, project / "a.py")
        assert client.messages[-1].message == f"error: {pyproject}: [tool.marlet] {message}"
        # The client's settings: the bad one is said and left out.
        client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
            settings={"marlet": {name: value}}))
        edits = await format_document(client, tmp_path / "a.py")
        assert [edit.new_text for edit in edits or []] == ["x   = 1\n"]
        assert f"marlet: setting {message}" in [m.message for m in client.messages]
    if name in API_NAMES:
        api_name = API_NAMES[name]
        with pytest.raises(ValueError, match=re.escape(
                f"{api_name} {reason}, not {value!r}")):
            marlet.format_str(TEXT, **{api_name: value})
    assert (tmp_path / "a.py").read_text() == TEXT


COMMENTED = "x = 1  # one\nfoo = 22  # two\n"


# The kinds to align, given on each surface: comments alone leave the `=` as written.
@pytest.mark.asyncio
@pytest.mark.parametrize("surface", ["command line", "pyproject.toml", "client", "API"])
async def test_every_surface_takes_the_kinds_to_align(client, tmp_path, capsys, monkeypatch,
                                                      surface):
    monkeypatch.chdir(tmp_path)
    (tmp_path / ".git").mkdir()
    path = tmp_path / "a.py"
    path.write_text(COMMENTED)
    expected = "x = 1     # one\nfoo = 22  # two\n"
    if surface == "API":
        assert marlet.format_str(COMMENTED, align=("comments",)) == expected
        assert marlet.format_str(COMMENTED) == "x   = 1   # one\nfoo = 22  # two\n"
        return
    if surface == "client":
        client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
            settings={"marlet": {"align": ["comments"]}}))
        client.text_document_did_open(types.DidOpenTextDocumentParams(
            text_document=types.TextDocumentItem(uri=path.as_uri(), language_id="python",
                                                 version=1, text=COMMENTED)))
        edits = await client.text_document_formatting_async(types.DocumentFormattingParams(
            text_document=types.TextDocumentIdentifier(uri=path.as_uri()),
            options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
        assert [edit.new_text for edit in edits or []] == ["x = 1     # one\n"]
        return
    if surface == "pyproject.toml":
        (tmp_path / "pyproject.toml").write_text('[tool.marlet]\nalign = ["comments"]\n')
        args = []
    else:
        args = ["--align", "comments"]
    assert command([*args, "a.py"], capsys)[0] == 0
    assert path.read_text() == expected


# Runs that fit in 25, 50, 70 and 95 columns once aligned: what the command writes tells which
# of 20, 30, 60, 88 and 100 columns it took for the file.
RUNS = "".join(f"{'m' * (width - 7)} = 1\n{'n' * (width - 4)} = 2\n\n\n"
               for width in (25, 50, 70, 95))


@pytest.mark.parametrize("files, target, expected", [
    # Ruff's own file wins over pyproject.toml in one folder, .ruff.toml over ruff.toml.
    ({"pyproject.toml": "[tool.ruff]\nline-length = 100\n", "ruff.toml": "line-length = 20\n"},
     "a.py", 20),
    ({"pyproject.toml": "[tool.ruff]\nline-length = 100\n", ".ruff.toml": "line-length = 30\n",
      "ruff.toml": "line-length = 20\n"}, "a.py", 30),
    # The configuration closest to the file wins ...
    ({"pyproject.toml": "[tool.ruff]\nline-length = 100\n", "sub/ruff.toml":
      "line-length = 20\n"}, "sub/a.py", 20),
    ({"ruff.toml": "line-length = 20\n", "sub/pyproject.toml": "[tool.ruff]\nline-length = 30\n"},
     "sub/a.py", 30),
    # ... even when it sets no line length (Ruff's is then 88) ...
    ({"ruff.toml": "line-length = 20\n", "sub/.ruff.toml": "[lint]\nselect = ['E']\n"},
     "sub/a.py", 88),
    # ... but a pyproject.toml without [tool.ruff] is not Ruff's.
    ({"ruff.toml": "line-length = 30\n", "sub/pyproject.toml": "[project]\nname = 'x'\n"},
     "sub/a.py", 30),
    # Black's setting, in either spelling, comes before Ruff's.
    ({"pyproject.toml": "[tool.black]\nline_length = 30\n", "ruff.toml": "line-length = 20\n"},
     "a.py", 30),
    ({"pyproject.toml": "[tool.black]\nline-length = 100\n[tool.ruff]\nline-length = 20\n"},
     "a.py", 100),
])
def test_the_line_length_follows_ruffs_configuration_of_each_file(tmp_path, capsys, files,
                                                                  target, expected):
    (tmp_path / ".git").mkdir()
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    (tmp_path / target).write_text(RUNS)
    # Files in other folders are formatted by their own Ruff configuration in the same run
    # (Black's setting holds for the whole project).
    black = any("black" in text for text in files.values())
    (tmp_path / "other").mkdir()
    (tmp_path / "other/ruff.toml").write_text("line-length = 60\n")
    (tmp_path / "other/b.py").write_text(RUNS)
    assert len({marlet.format_str(RUNS, line_length=n) for n in (20, 30, 60, 88, 100)}) == 5
    status, err = command(["--no-cache", str(tmp_path)], capsys)
    assert status == 0, err
    assert (tmp_path / target).read_text() == marlet.format_str(RUNS, line_length=expected)
    assert (tmp_path / "other/b.py").read_text() == marlet.format_str(
        RUNS, line_length=expected if black else 60)
    ruff = shutil.which("ruff", path=str(Path(sys.executable).parent))
    if ruff is not None and not black:
        shown = subprocess.run([ruff, "check", "--show-settings", target], cwd=tmp_path,
                               capture_output=True, text=True, check=False).stdout
        assert f"linter.line_length = {expected}\n" in shown
