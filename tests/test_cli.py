"""The marlet command, driven as a user drives it, on a temporary tree: in this process through
`cli.main` (the helpers' runner), but for the installed scripts."""

import os
import shutil
import stat
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from helpers import ALIGNED, OFF, ON, UNALIGNED, FakeLayout, run_marlet

from marlet import api as marlet_api
from marlet import cli


def write(root: Path, relative: str, text: str = UNALIGNED) -> Path:
    path = root / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


@pytest.fixture
def tree(tmp_path):
    write(tmp_path, "pkg/a.py")
    write(tmp_path, "pkg/b.py", ALIGNED)
    write(tmp_path, "pkg/c.pyi")
    write(tmp_path, "pkg/notes.txt")
    for skipped in (".git", ".hg", ".venv", "venv", "__pycache__", "build", "dist", ".tox",
                    ".nox", "node_modules", ".mypy_cache", ".ruff_cache", ".pytest_cache"):
        write(tmp_path, f"pkg/{skipped}/skip.py")
    write(tmp_path, "pkg/generated/gen.py")
    return tmp_path


def test_in_place_reports_each_file_and_a_summary(tree):
    result = run_marlet("pkg", cwd=tree)
    assert result.returncode == 0, result.stderr
    err = result.stderr
    assert "reformatted pkg/a.py" in err and "reformatted pkg/c.pyi" in err
    assert err.rstrip().endswith("3 files reformatted, 1 file left unchanged.")
    assert (tree / "pkg/a.py").read_text() == ALIGNED
    assert (tree / "pkg/notes.txt").read_text() == UNALIGNED
    assert (tree / "pkg/.venv/skip.py").read_text() == UNALIGNED
    assert run_marlet("pkg", cwd=tree).stderr.strip() == "4 files left unchanged."


def test_check_writes_nothing_and_exits_one(tree):
    result = run_marlet("--check", "pkg", cwd=tree)
    assert result.returncode == 1
    assert "would reformat pkg/a.py" in result.stderr
    assert "3 files would be reformatted, 1 file would be left unchanged." in (
        result.stderr)
    assert (tree / "pkg/a.py").read_text() == UNALIGNED
    assert run_marlet("--check", "pkg/b.py", cwd=tree).returncode == 0


def test_diff_prints_a_unified_diff_and_writes_nothing(tree):
    result = run_marlet("--diff", "pkg/a.py", cwd=tree)
    assert result.returncode == 0
    out = result.stdout.decode()
    assert out.startswith("--- pkg/a.py\t(original)\n+++ pkg/a.py\t(reformatted)\n")
    assert "-x = 1\n+x   = 1\n" in out
    assert (tree / "pkg/a.py").read_text() == UNALIGNED
    colored = run_marlet("--diff", "--color", "pkg/a.py", cwd=tree).stdout.decode()
    assert "\033[32m+x   = 1\033[0m" in colored
    assert run_marlet("--diff", "--check", "pkg/a.py", cwd=tree).returncode == 1


def diff_output(args: list[str], env: dict[str, str], terminal: bool, cwd: Path) -> bytes:
    """What `marlet --diff ARGS` writes to its standard output, a terminal or a pipe."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("NO_COLOR", "FORCE_COLOR", "TERM")}
    command = [sys.executable, "-m", "marlet", "--diff", *args, "a.py"]
    if not terminal:
        return subprocess.run(command, cwd=cwd, env={**environment, **env},
                              capture_output=True, check=True).stdout
    import pty

    leader, follower = pty.openpty()
    with subprocess.Popen(command, cwd=cwd, env={**environment, **env}, stdout=follower,
                          stderr=subprocess.DEVNULL) as process:
        os.close(follower)
        out = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the terminal is closed: the process is done
                break
            if not chunk:
                break
            out += chunk
    os.close(leader)
    assert process.returncode == 0
    return out


@pytest.mark.parametrize("args, env, terminal, colored", [
    ([], {}, False, False),
    ([], {}, True, True),
    ([], {"TERM": "dumb"}, True, False),
    ([], {"NO_COLOR": "1"}, True, False),
    ([], {"NO_COLOR": ""}, True, True),  # set but empty: not set
    ([], {"FORCE_COLOR": "1"}, False, True),
    ([], {"NO_COLOR": "1", "FORCE_COLOR": "1"}, False, False),
    (["--color"], {"NO_COLOR": "1"}, False, True),
    (["--no-color"], {"FORCE_COLOR": "1"}, True, False),
])
def test_diffs_are_coloured_on_a_terminal_unless_told_otherwise(tmp_path, args, env, terminal,
                                                                colored):
    write(tmp_path, "a.py")
    out = diff_output(args, env, terminal, tmp_path)
    assert b"x   = 1" in out
    assert (b"\033[32m+x   = 1\033[0m" in out) is colored
    assert (b"\033[" in out) is colored


def test_standard_input_goes_to_standard_output(tmp_path):
    result = run_marlet("-", cwd=tmp_path, stdin=UNALIGNED.encode())
    assert result.returncode == 0
    assert result.stdout == ALIGNED.encode()
    result = run_marlet("--layout", "tokens", "--add-fmt-tag", "-", cwd=tmp_path,
                        stdin=b"if x: y\r\n")
    assert result.stdout == f"{OFF}\r\nif x: y\r\n{ON}\r\n".encode()
    assert run_marlet("--check", "-", cwd=tmp_path, stdin=UNALIGNED.encode()).returncode == 1
    bad = run_marlet("-", cwd=tmp_path, stdin=b"def (:\n")
    assert bad.returncode == 123 and bad.stdout == b""


def test_exclude_and_the_default_skips(tree):
    result = run_marlet("--check", "--exclude", r"/generated/|\.pyi$", "pkg", cwd=tree)
    err = result.stderr
    assert "pkg/a.py" in err and "gen.py" not in err and "c.pyi" not in err
    assert "skip.py" not in err
    # A file named on the command line is formatted even inside a skipped folder.
    assert run_marlet("pkg/build/skip.py", cwd=tree).returncode == 0
    assert (tree / "pkg/build/skip.py").read_text() == ALIGNED


def test_configuration_from_the_nearest_pyproject(tree):
    (tree / "pyproject.toml").write_text(
        '[tool.marlet]\nadd-fmt-tag = true\nexclude = "/generated/"\nworkers = 1\n'
    )
    for name in ("pkg/a.py", "pkg/generated/gen.py"):  # runs that gain enough to be fenced
        (tree / name).write_text("x = 1\nfoob = 22\nyy = 3\nzzz = 4\n")
    result = run_marlet(".", cwd=tree / "pkg")
    assert result.returncode == 0, result.stderr
    assert "gen.py" not in result.stderr
    assert (tree / "pkg/a.py").read_text().startswith(f"{OFF}\n")
    # The command line wins over the file.
    result = run_marlet("--check", "--exclude", "nothing", "pkg", cwd=tree)
    assert "pkg/generated/gen.py" in result.stderr


@pytest.mark.parametrize(
    "pyproject, message",
    [
        (b"[tool.marlet]\ncolour = true\n", "unknown setting"),
        (b"[tool.marlet]\nworkers = 'two'\n", "must be an integer"),
        (b"[tool.marlet]\nexclude = '('\n", "not a regex"),
        (b"[tool.marlet]\nadd-fmt-tag = [\n", "cannot read"),
        (b"[tool]\nmarlet = 3\n", "[tool.marlet] must be a table"),
        (b'tool = "x"\n', "[tool] must be a table"),
        (b"[tool.marlet]\nfast = true # \xff\n", "cannot read"),  # not UTF-8
        (b'[tool.marlet]\ninclude = ""\n', "include must not be empty"),
        (b"[tool.marlet]\nworkers = 0\n", "workers must be at least 1"),
    ],
)
def test_bad_configuration_is_a_usage_error(tmp_path, pyproject, message):
    (tmp_path / "pyproject.toml").write_bytes(pyproject)
    write(tmp_path, "a.py")
    result = run_marlet("a.py", cwd=tmp_path)
    err = result.stderr
    assert result.returncode == 2
    assert message in err and "Traceback" not in err
    assert len(err.strip().splitlines()) == 1


@pytest.mark.parametrize(
    "args", [["--workers", "0", "a.py"], ["--no-such-flag", "a.py"], ["missing.py"],
             ["--exclude", "(", "a.py"]]
)
def test_usage_errors_exit_two(tmp_path, args):
    write(tmp_path, "a.py")
    assert run_marlet(*args, cwd=tmp_path).returncode == 2
    assert (tmp_path / "a.py").read_text() == UNALIGNED


# Arguments the quick reading takes (True) or leaves to argparse (False).
QUICK_READINGS = [
    (["--check", "a.py"], True),
    (["a.py", "b.py", "--check", "-q"], True),
    (["--force-exclude", "a.py", "--diff", "--no-color"], True),
    (["--force-exclude", "pkg", "a.py"], True),
    (["--line-length", "80", "--align=comments,tables", "-W", "2", "-", "a.py"], True),
    (["--layout", "tokens", "--no-cache", "--fast", "--no-fast", "--add-fmt-tag", "-v"], True),
    (["--exclude=-x", "--required-version", "0", "a.py"], True),
    ([], True),
    (["a.py", "--check", "b.py"], False),
    (["--check", "--", "a.py"], False),
    (["--chec", "a.py"], False),
    (["-qv", "a.py"], False),
    (["-W4", "a.py"], False),
    (["-W=4", "a.py"], False),
    (["--layout", "--check", "a.py"], False),
    (["--line-length"], False),
    (["--check=1", "a.py"], False),
    (["--line-ranges", "1-2", "a.py"], False),
    (["--stdin-filename", "a.py", "-"], False),
    (["--since", "HEAD", "a.py"], False),
]


@pytest.mark.parametrize("argv, quick", QUICK_READINGS)
def test_the_quick_reading_of_arguments_is_that_of_argparse(tmp_path, monkeypatch, argv, quick):
    monkeypatch.chdir(tmp_path)
    write(tmp_path, "a.py")
    argv = cli.lift_bare_force_exclude(argv)
    read = cli.quick_arguments(argv)
    assert (read is not None) == quick
    if read is not None:
        assert vars(read) == vars(cli.argument_parser().parse_args(argv))


@pytest.mark.parametrize("args, message", [
    (["--layout", "bad", "a.py"], "--layout must be 'anchors' or 'tokens'"),
    (["a.py", "--check", "b.py"], "unrecognized arguments: b.py"),
    (["--workers=0", "a.py"], "--workers must be at least 1"),
])
def test_errors_the_quick_reading_finds_are_told_by_argparse(tmp_path, args, message):
    write(tmp_path, "a.py")
    result = run_marlet(*args, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.startswith("usage: marlet")
    assert result.stderr.endswith(f"marlet: error: {message}\n")


def test_version_and_no_paths(tmp_path):
    result = run_marlet("--version", cwd=tmp_path)
    assert result.returncode == 0 and result.stdout.decode().startswith("marlet ")
    assert run_marlet(cwd=tmp_path).returncode == 0


@pytest.mark.parametrize("data, expected", [
    # Page breaks stay where they were, blank or in front of code.
    (b"x = 1\nfoo = 22\n\x0c\nbar = 3\nab = 4\n", b"x   = 1\nfoo = 22\n\x0c\nbar = 3\nab  = 4\n"),
    (b"x = 1\n\x0cfoo = 22\nab = 3\n", b"x = 1\n\x0cfoo = 22\nab = 3\n"),
    # Only CR: kept.
    (b"x = 1\rfoo = 22\r", b"x   = 1\rfoo = 22\r"),
])
def test_what_the_user_wrote_around_the_runs_stays(tmp_path, data, expected):
    path = tmp_path / "a.py"
    path.write_bytes(data)
    assert run_marlet("a.py", cwd=tmp_path).returncode == 0
    assert path.read_bytes() == expected
    assert marlet_api.format_str(data.decode()) == expected.decode()


@pytest.mark.parametrize("data", [
    b"x = 1\nfoo = 22\n\x0c\nbar = 3\nab = 4",
    b"x = 1\r\nfoo = 22\r\n",
    b"x = 1\rfoo = 22\r",
    b"\xef\xbb\xbfx = 1\nfoo = 22\n",
    b"# coding: latin-1\nx = '\xe9'\nfoo = '\xfc\xfc'\n",
    b"s = 'a\x0bb\x1cc'\nfoo = '\xe2\x80\xa8'\n",
])
def test_the_diff_is_a_patch_that_patch_applies(tmp_path, data):
    if shutil.which("patch") is None:
        pytest.skip("no patch program")
    path = tmp_path / "a.py"
    path.write_bytes(data)
    diff = run_marlet("--diff", "a.py", cwd=tmp_path).stdout
    run_marlet("a.py", cwd=tmp_path)
    expected = path.read_bytes()
    assert expected != data
    path.write_bytes(data)
    applied = subprocess.run(["patch", "-p0", "--quiet"], input=diff, cwd=tmp_path,
                             capture_output=True)
    assert applied.returncode == 0, applied.stdout + applied.stderr
    assert path.read_bytes() == expected


def test_notebook_cells_keep_their_line_ends(tmp_path):
    import json

    cells = [["x = 1\r\n", "foo = 22\r\n"], ["y = 1\r\n", "z = 2"], ["a = 'p\x0cq'\n", "bcd = 'r'"]]
    book = {"cells": [{"cell_type": "code", "metadata": {}, "source": source, "outputs": [],
                       "execution_count": None} for source in cells],
            "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    path = tmp_path / "book.ipynb"
    path.write_text(json.dumps(book, indent=1) + "\n")
    assert run_marlet("book.ipynb", cwd=tmp_path).returncode == 0
    sources = [cell["source"] for cell in json.loads(path.read_text())["cells"]]
    assert sources == [["x   = 1\r\n", "foo = 22\r\n"], cells[1],
                       ["a   = 'p\x0cq'\n", "bcd = 'r'"]]


def test_encoding_bom_and_line_ends_come_back_as_they_were(tmp_path):
    latin = tmp_path / "latin.py"
    latin.write_bytes(b"# -*- coding: latin-1 -*-\nx = '\xe9'\nfoo = '\xfc\xfc'\n")
    crlf = tmp_path / "crlf.py"
    crlf.write_bytes(b"x = 1\r\nfoo = 22\r\n")
    bom = tmp_path / "bom.py"
    bom.write_bytes(b"\xef\xbb\xbfx = 1\nfoo = 22\n")
    assert run_marlet("latin.py", "crlf.py", "bom.py", cwd=tmp_path).returncode == 0
    assert latin.read_bytes() == b"# -*- coding: latin-1 -*-\nx   = '\xe9'\nfoo = '\xfc\xfc'\n"
    assert crlf.read_bytes() == b"x   = 1\r\nfoo = 22\r\n"
    assert bom.read_bytes() == b"\xef\xbb\xbfx   = 1\nfoo = 22\n"


@pytest.mark.parametrize(
    "data, reason",
    [
        (b"x = 1\x00\n", "NUL bytes"),
        (b"x = '\xff'\n", "cannot decode"),
        (b"x = 1\ny = 2\nz = '\xff'\n", "cannot decode as utf-8: invalid start byte in line 3"),
        (b"# coding: nonsense\nx = 1\n", "cannot decode: unknown encoding: nonsense"),
        # Cookies that Python refuses for source, in its words, and a UTF-16 BOM.
        (b"# coding: utf-16\nx = 1\nfoo = 22\n", "cannot decode: encoding problem: utf-16"),
        (b"# coding: rot13\nx = 1\nfoo = 22\n", "cannot decode: encoding problem: rot13"),
        ("x = 1\nfoo = 22\n".encode("utf-16"), "encoding problem: utf-16 (byte order mark)"),
        (b"x = (1,\n    2\n", "cannot parse source"),
    ],
)
def test_unreadable_files_are_reported_and_the_others_go_on(tmp_path, data, reason):
    (tmp_path / "bad.py").write_bytes(data)
    good = write(tmp_path, "good.py")
    result = run_marlet("-W", "1", "bad.py", "good.py", cwd=tmp_path)
    err = result.stderr
    assert result.returncode == 123
    assert "error: cannot format bad.py: " in err and reason in err
    assert "1 file reformatted, 1 file failed to reformat." in err
    assert (tmp_path / "bad.py").read_bytes() == data
    assert good.read_text() == ALIGNED


@pytest.mark.parametrize("args, setting, status, expected", [
    ([], "", 0, "x = = 1\n\nx   = 1\nfoo = 22\n"),  # its tokens are unchanged
    (["--ast-check"], "", 123, "x = = 1\n\nx = 1\nfoo = 22\n"),
    ([], "ast-check = true", 123, "x = = 1\n\nx = 1\nfoo = 22\n"),
])
def test_code_that_does_not_parse_is_refused_with_ast_check(tmp_path, args, setting, status,
                                                             expected):
    (tmp_path / "pyproject.toml").write_text(f"[tool.marlet]\n{setting}\n")
    path = write(tmp_path, "a.py", "x = = 1\n\n" + UNALIGNED)
    result = run_marlet(*args, "a.py", cwd=tmp_path)
    assert result.returncode == status
    assert path.read_text() == expected
    if status:
        assert "cannot parse source" in result.stderr


def test_mode_bits_are_kept_and_no_temporary_file_is_left(tmp_path):
    path = write(tmp_path, "a.py")
    path.chmod(0o751)
    assert run_marlet("a.py", cwd=tmp_path).returncode == 0
    assert stat.S_IMODE(path.stat().st_mode) == 0o751
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.py"]


@pytest.fixture
def lock():
    """Makes a file or folder unwritable, for root too: root ignores mode bits, so it gets the
    immutable attribute instead."""
    locked = []

    def make_unwritable(path: Path) -> None:
        if os.geteuid() != 0:
            path.chmod(0o555 if path.is_dir() else 0o444)
        elif shutil.which("chattr") is None or subprocess.run(
            ["chattr", "+i", str(path)], capture_output=True
        ).returncode != 0:
            pytest.skip("running as root where the immutable attribute is not available")
        locked.append(path)

    yield make_unwritable
    for path in locked:
        if os.geteuid() == 0:
            subprocess.run(["chattr", "-i", str(path)], check=True)
        else:
            path.chmod(0o755)


def test_read_only_folder_and_file_are_reported(tmp_path, lock):
    path = write(tmp_path / "ro", "a.py")
    locked = write(tmp_path, "locked.py")
    good = write(tmp_path, "good.py")
    lock(tmp_path / "ro")
    lock(locked)
    result = run_marlet("-W", "1", "ro/a.py", "locked.py", "good.py", cwd=tmp_path)
    err = result.stderr
    assert result.returncode == 123
    assert "error: cannot format ro/a.py: cannot write" in err
    assert "error: cannot format locked.py: cannot write" in err
    assert "1 file reformatted, 2 files failed to reformat." in err
    assert path.read_text() == UNALIGNED and locked.read_text() == UNALIGNED
    assert good.read_text() == ALIGNED


def test_a_failed_write_leaves_the_original_intact(tmp_path, monkeypatch, capsys):
    path = write(tmp_path, "a.py")

    def refuse(*args, **kwargs):
        raise PermissionError(13, "Permission denied")

    monkeypatch.setattr("marlet.files._create_beside", refuse)
    assert cli.main(["-W", "1", str(path)]) == 123
    assert "cannot write: Permission denied" in capsys.readouterr().err
    assert path.read_text() == UNALIGNED


def test_a_temporary_name_already_taken_is_neither_followed_nor_reused(tmp_path):
    path = write(tmp_path, "a.py")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.write_text("keep\n")
    taken = tmp_path / f".a.py.{os.getpid()}.marlet"
    taken.symlink_to(elsewhere)
    assert cli.main(["-W", "1", str(path)]) == 0
    assert path.read_text() == ALIGNED
    assert taken.is_symlink() and elsewhere.read_text() == "keep\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["a.py", "elsewhere", taken.name])


def test_a_failing_safety_check_leaves_the_file_byte_for_byte(tmp_path, monkeypatch, capsys):
    data = b"x = 1\r\nfoo = 22\r\n"
    path = tmp_path / "a.py"
    path.write_bytes(data)
    monkeypatch.setattr("marlet.api._native", FakeLayout(lambda code: code.replace("22", "23")))
    assert cli.main(["-W", "1", str(path)]) == 123
    assert "not equivalent" in capsys.readouterr().err
    assert path.read_bytes() == data
    # --fast skips the check, and then the broken formatter gets its way.
    assert cli.main(["-W", "1", "--fast", str(path)]) == 0
    assert path.read_bytes() == b"x = 1\r\nfoo = 23\r\n"


def test_several_workers_give_the_same_result(tmp_path):
    sources = {f"m{i}.py": textwrap.dedent(f"""\
        a{i} = {i}
        bbb = {i * 100}
        if a{i}: pass
    """) for i in range(12)}
    for name, text in sources.items():
        write(tmp_path / "one", name, text)
        write(tmp_path / "two", name, text)
    assert run_marlet("-W", "1", "one", cwd=tmp_path).returncode == 0
    assert run_marlet("-W", "2", "two", cwd=tmp_path).returncode == 0
    for name in sources:
        assert (tmp_path / "one" / name).read_text() == (tmp_path / "two" / name).read_text()


@pytest.mark.parametrize("name", ["marlet", "marlet-server"])
def test_console_scripts_are_installed(name):
    script = Path(sys.executable).parent / name
    if not script.exists():
        pytest.skip("not installed as a script in this environment")
    result = subprocess.run([str(script), "--version"], capture_output=True)
    assert result.returncode == 0 and result.stdout.startswith(name.encode() + b" ")


def test_unstable_formatting_fails_the_file_and_leaves_it(tmp_path, monkeypatch, capsys):
    path = write(tmp_path, "a.py")

    def never_settles(code):
        raise marlet_api.FormatError("INTERNAL ERROR: the formatting is unstable: more")

    monkeypatch.setattr("marlet.api._native", FakeLayout(never_settles))
    assert cli.main(["-W", "1", str(path)]) == 123
    # The message itself: the test's folder is named after it too.
    assert "the formatting is unstable: more" in capsys.readouterr().err
    assert path.read_text() == UNALIGNED
