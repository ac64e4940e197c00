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

from helpers import ALIGNED, OFF, run_marlet

import marlet
from marlet import cli, settings

SERVER = [sys.executable, "-m", "marlet.server"]
TEXT = "x = 1\nfoo = 22\n"
FENCED = "x = 1\nfoob = 22\nyy = 3\nzzz = 4\n"  # a run that pays for its fences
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
    ("cache", "no", "must be a boolean"),
    ("color", 1, "must be a boolean"),
    ("required-version", "", "must be a version such as '1' or '1.2.0'"),
]
# Switches: the command line has no value to give them.
FLAGS = ("add-fmt-tag", "fast", "cache", "color")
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
RUNS = "".join(f"{'m' * (width - 7)} = 1\n{'n' * (width - 4)} = 2\n{'o' * (width - 5)} = 3\n"
               f"{'p' * (width - 6)} = 4\n\n\n"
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


def write_files(root: Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)


def shown_settings(result) -> dict[str, tuple[str, str]]:
    """What --show-settings printed: each setting's value (as TOML) and origin."""
    assert result.returncode == 0, result.stderr
    shown = {}
    for line in result.stdout.decode().splitlines():
        if " = " in line and not line.startswith("#"):
            setting, origin = line.split("  # ")
            name, value = setting.rstrip().split(" = ")
            shown[name] = (value, origin)
    return shown


@pytest.mark.parametrize("setting, args, value, origin", [
    ("", [], '["assignments", "annotations", "dict-values", "tables", "comments"]', "default"),
    ('align = ["comments", "defaults"]', [], '["comments", "defaults"]', "pyproject"),
    ('align = ["comments"]', ["--align", "defaults,comments"], '["defaults", "comments"]',
     "the command line"),
    ("", ["--align", ""], "[]", "the command line"),
])
def test_the_kinds_to_align_are_shown_with_their_origin(tmp_path, setting, args, value, origin):
    write_files(tmp_path, {"pyproject.toml": f"[tool.marlet]\n{setting}\n", "a.py": TEXT})
    if origin == "pyproject":
        origin = f"{tmp_path / 'pyproject.toml'} [tool.marlet]"
    assert shown_settings(run_marlet("--show-settings", "a.py", *args, cwd=tmp_path))[
        "align"] == (value, origin)


# A setting made one way in [tool.marlet], and the option that makes it the other way.
NEGATED = [
    ("add-fmt-tag = true", "--no-add-fmt-tag", "false"),
    ("add-fmt-tag = false", "--add-fmt-tag", "true"),
    ("fast = true", "--no-fast", "false"),
    ("ast-check = true", "--no-ast-check", "false"),
    ("cache = false", "--cache", "true"),
    ("cache = true", "--no-cache", "false"),
    ("color = true", "--no-color", "false"),
    ("color = false", "--color", "true"),
]


@pytest.mark.parametrize("setting, option, value", NEGATED)
def test_every_boolean_setting_is_turned_either_way_over_pyproject(tmp_path, setting, option,
                                                                    value):
    write_files(tmp_path, {"pyproject.toml": f"[tool.marlet]\n{setting}\n", "a.py": TEXT})
    name, written = setting.split(" = ")
    pyproject = f"{tmp_path / 'pyproject.toml'} [tool.marlet]"
    assert shown_settings(run_marlet("--show-settings", "a.py", cwd=tmp_path))[name] == (
        written, pyproject)
    assert shown_settings(run_marlet("--show-settings", "a.py", option, cwd=tmp_path))[
        name] == (value, "the command line")


# What a run does with a setting and with the option that turns it the other way.
@pytest.mark.parametrize("setting, option, text, args, effect", [
    ("add-fmt-tag = true", "--no-add-fmt-tag", FENCED, ["--diff"],
     lambda result, cache: OFF in result.stdout.decode()),
    ("ast-check = true", "--no-ast-check", "x = = 1\n" + TEXT, ["--check"],
     lambda result, cache: result.returncode == 123),
    ("color = true", "--no-color", TEXT, ["--diff"],
     lambda result, cache: "\033[" in result.stdout.decode()),
    ("cache = true", "--no-cache", TEXT, ["--check"],
     lambda result, cache: cache.exists() and any(cache.iterdir())),
    ("cache = false", "--cache", TEXT, ["--check"],
     lambda result, cache: not (cache.exists() and any(cache.iterdir()))),
])
def test_the_option_undoes_what_the_setting_does(tmp_path, setting, option, text, args, effect):
    project = tmp_path / "project"
    write_files(project, {"pyproject.toml": f"[tool.marlet]\n{setting}\n", "a.py": text,
                          "b.py": text})
    for given, expected in (([], True), ([option], False)):
        cache = tmp_path / f"cache{len(given)}"
        result = run_marlet(*args, *given, ".", cwd=project,
                            env={"MARLET_CACHE_DIR": str(cache)})
        assert effect(result, cache) is expected, (given, result)
        assert (project / "a.py").read_text() == text


# Runs that a layout and the line lengths 20, 100 and 88 each lay out their own way.
MONO = "x = [1, 2]\nfoo = [3, 4]\n\n\n" + RUNS


@pytest.mark.parametrize("run_in, paths", [(".", ["."]), (".", ["pkg/a/m.py", "pkg/b/m.py"]),
                                           ("pkg", ["."])])
def test_each_file_gets_the_closest_tool_marlet_table(tmp_path, run_in, paths):
    write_files(tmp_path, {
        ".git/HEAD": "",
        "pyproject.toml": "[tool.marlet]\nadd-fmt-tag = true\n[tool.black]\nline-length = 100\n",
        # marlet's own table wins whole: add-fmt-tag is not taken from the one above
        "pkg/a/pyproject.toml": "[tool.marlet]\nlayout = 'tokens'\n",
        # a pyproject.toml without [tool.marlet] is not marlet's
        "pkg/b/pyproject.toml": "[project]\nname = 'b'\n",
        "pkg/c/pyproject.toml": "[tool.marlet]\nline-length = 20\n",
        "pkg/d/pyproject.toml": "[tool.marlet]\n[tool.black]\nline_length = 88\n",
        **{f"{folder}m.py": MONO for folder in ("", "pkg/a/", "pkg/b/", "pkg/c/", "pkg/d/")},
    })
    expected = {
        "m.py": marlet.format_str(MONO, add_fmt_tag=True, line_length=100),
        "pkg/a/m.py": marlet.format_str(MONO, layout="tokens", line_length=100),
        "pkg/b/m.py": marlet.format_str(MONO, add_fmt_tag=True, line_length=100),
        "pkg/c/m.py": marlet.format_str(MONO, line_length=20),
        "pkg/d/m.py": marlet.format_str(MONO, line_length=88),
    }
    assert len(set(expected.values()) | {MONO}) == 5
    result = run_marlet("--no-cache", *paths, cwd=tmp_path / run_in)
    assert result.returncode == 0, result.stderr
    for name, text in expected.items():
        formatted = (tmp_path / run_in) == tmp_path and paths == ["."] or name.startswith(
            "pkg/") and (run_in == "pkg" or name in paths)
        assert (tmp_path / name).read_text() == (text if formatted else MONO), name


@pytest.mark.parametrize("named", [False, True])
def test_each_folder_picks_its_files_by_its_closest_table(tmp_path, named):
    files = ("gen/g.py", "pkg/a/legacy/l.py", "pkg/a/gen/g.py", "pkg/b/legacy/l.py",
             "pkg/b/gen/g.py", "pkg/c/m.py", "pkg/c/m.pyi")
    write_files(tmp_path, {
        ".git/HEAD": "", "pyproject.toml": "[tool.marlet]\nexclude = '/gen/'\n",
        # in place of the table above, not on top of it
        "pkg/a/pyproject.toml": "[tool.marlet]\nextend-exclude = '/legacy/'\n",
        "pkg/c/pyproject.toml": "[tool.marlet]\ninclude = '\\.pyi$'\n",
        **dict.fromkeys(files, TEXT)})
    # A folder's walk, or the files a pre-commit hook names (of which `include` picks none).
    args = ["--force-exclude", *files] if named else ["."]
    result = run_marlet("--no-cache", *args, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    formatted = {name for name in files if (tmp_path / name).read_text() != TEXT}
    assert formatted == {"pkg/a/gen/g.py", "pkg/b/legacy/l.py", "pkg/c/m.pyi",
                         *(["pkg/c/m.py"] if named else [])}


def test_config_names_the_one_file_that_every_file_takes_its_settings_from(tmp_path):
    write_files(tmp_path, {
        ".git/HEAD": "", "pyproject.toml": "[tool.marlet]\nadd-fmt-tag = true\n",
        "pkg/pyproject.toml": "[tool.marlet]\nlayout = 'tokens'\n",
        "conf/marlet.toml": "[tool.marlet]\nline-length = 20\n", "m.py": MONO, "pkg/m.py": MONO,
    })
    assert run_marlet("--config", "conf/marlet.toml", ".", cwd=tmp_path).returncode == 0
    for name in ("m.py", "pkg/m.py"):
        assert (tmp_path / name).read_text() == marlet.format_str(MONO, line_length=20)
    shown = shown_settings(run_marlet("--config", "conf/marlet.toml", "--show-settings",
                                      "pkg/m.py", cwd=tmp_path))
    assert shown["line-length"] == ("20", "conf/marlet.toml [tool.marlet]")
    assert shown["layout"] == ('"anchors"', "default")


@pytest.mark.parametrize("files, args, message", [
    ({}, ["--config", "missing.toml"],
     "error: cannot read missing.toml: No such file or directory"),
    ({"bad.toml": "[tool.marlet]\nlayout = 'grid'\n"}, ["--config", "bad.toml"],
     "error: bad.toml: [tool.marlet] layout must be 'anchors' or 'tokens'"),
    ({"bad.toml": "tool = 1\n"}, ["--config", "bad.toml"],
     "error: bad.toml: [tool] must be a table"),
    # A package's broken table stops the run before any file is written.
    ({"pkg/pyproject.toml": "[tool.marlet]\nfast = 'no'\n", "pkg/m.py": TEXT}, [],
     "error: {root}/pkg/pyproject.toml: [tool.marlet] fast must be a boolean"),
    ({"pkg/pyproject.toml": "[tool.marlet\n", "pkg/m.py": TEXT}, [],
     ("error: cannot read {root}/pkg/pyproject.toml: Expected ']' at the end of a table "
      "declaration (at line 1, column 13)")),
    ({}, ["--show-settings", "missing.py"], "error: no such file or directory: missing.py"),
    ({"pkg/m.py": TEXT}, ["--show-settings", "pkg"],
     "error: --show-settings takes a file, not the folder pkg"),
])
def test_configuration_errors_are_one_line_and_exit_two(tmp_path, files, args, message):
    write_files(tmp_path, {".git/HEAD": "", "m.py": TEXT, **files})
    result = run_marlet(*args, ".", cwd=tmp_path) if "--show-settings" not in args else (
        run_marlet(*args, cwd=tmp_path))
    assert (result.returncode, result.stderr) == (2, message.format(root=tmp_path) + "\n")
    assert (tmp_path / "m.py").read_text() == TEXT


MAJOR = marlet.__version__.split(".")[0]


@pytest.mark.parametrize("args, files, status, origin", [
    (["--required-version", marlet.__version__], {}, 0, None),
    (["--required-version", MAJOR], {}, 0, None),
    (["--required-version", f"{MAJOR}.999"], {}, 1, ""),
    (["--required-version", "999"], {}, 1, ""),
    ([], {"pyproject.toml": f"[tool.marlet]\nrequired-version = {MAJOR}\n"}, 0, None),
    ([], {"pyproject.toml": f"[tool.marlet]\nrequired-version = '{marlet.__version__}'\n"},
     0, None),
    ([], {"pyproject.toml": "[tool.marlet]\nrequired-version = '999'\n"}, 1, "pyproject.toml"),
    # a package asks for another version: nothing is formatted, anywhere
    ([], {"pkg/pyproject.toml": "[tool.marlet]\nrequired-version = '999'\n", "pkg/m.py": TEXT},
     1, "pkg/pyproject.toml"),
    # the command line wins, as with every setting
    (["--required-version", MAJOR], {"pyproject.toml": "[tool.marlet]\nrequired-version = "
                                     "'999'\n"}, 0, None),
])
def test_required_version_is_blacks(tmp_path, args, files, status, origin):
    write_files(tmp_path, {".git/HEAD": "", "m.py": ALIGNED, **files})
    result = run_marlet(*args, "--check", ".", cwd=tmp_path)
    if origin is None:
        assert result.returncode == status == 0, result.stderr
        return
    required = args[1] if args else "999"
    said = f" ({tmp_path / origin} [tool.marlet])" if origin else ""
    assert (result.returncode, result.stderr) == (status, (
        f"error: the required version `{required}` does not match the running version "
        f"`{marlet.__version__}`{said}\n"))
    assert (tmp_path / "m.py").read_text() == ALIGNED


def test_show_settings_says_where_each_value_comes_from(tmp_path):
    write_files(tmp_path, {
        ".git/HEAD": "", ".gitignore": "gen/\n",
        "pyproject.toml": "[tool.marlet]\nadd-fmt-tag = true\nexclude = '/old/'\n",
        "pkg/ruff.toml": "line-length = 70\n", "pkg/m.py": TEXT, "old/m.py": TEXT,
        "gen/m.py": TEXT,
    })
    result = run_marlet("--show-settings", "pkg/m.py", "--fast", cwd=tmp_path)
    pyproject = f"{tmp_path / 'pyproject.toml'} [tool.marlet]"
    assert result.stdout.decode().splitlines()[:3] == [
        "# settings of pkg/m.py", f"# configuration: {tmp_path / 'pyproject.toml'}",
        "# formatted when found in a folder"]
    shown = shown_settings(result)
    assert {name: shown[name] for name in ("layout", "line-length", "add-fmt-tag", "fast",
                                           "exclude")} == {
        "layout": ('"anchors"', "default"),
        "line-length": ("70", f"{tmp_path / 'pkg/ruff.toml'}, Ruff's configuration"),
        "add-fmt-tag": ("true", pyproject), "fast": ("true", "the command line"),
        "exclude": ('"/old/"', pyproject)}
    assert set(shown) | {"color", "required-version", "extend-exclude", "force-exclude"} == {
        name for name, setting in settings.TABLE.items() if set(setting.where) & set("cf")}
    # What the file would be, found in a folder.
    for name, reason in (("old/m.py", "matches --exclude"),
                         ("gen/m.py", "matches a .gitignore file")):
        said = run_marlet("--show-settings", name, cwd=tmp_path).stdout.decode()
        assert said.splitlines()[2] == f"# {name} ignored: {reason}"
