"""The command where things go wrong around it: signals, concurrent runs, an edit during a
run, files that are not regular, a full disk, malformed options and output that cannot be
written. Whatever happens, every file is either as it was or as a complete run writes it."""

from __future__ import annotations

import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest
import stdlib_corpus
from helpers import ALIGNED, UNALIGNED, run_marlet

from marlet import files

AS_ROOT = pytest.mark.skipif(os.geteuid() != 0, reason="needs root")


def leftovers(tree: Path) -> list[Path]:
    return [p for p in tree.rglob(".*") if ".marlet" in p.name]


@pytest.fixture(scope="module")
def library(tmp_path_factory) -> tuple[Path, dict[str, bytes], dict[str, bytes]]:
    """A copy of part of the standard library: the originals and what a complete run writes."""
    root = tmp_path_factory.mktemp("library")
    original, formatted = root / "original", root / "formatted"
    for path in stdlib_corpus.paths(2)[:600]:
        target = original / path.relative_to(stdlib_corpus.ROOT)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    shutil.copytree(original, formatted)
    run_marlet("-q", formatted, process=True)  # with its worker processes
    read = lambda top: {str(p.relative_to(top)): p.read_bytes() for p in top.rglob("*.py")}
    return original, read(original), read(formatted)


def interrupted_before_marlet_ran(err: str) -> bool:
    """Whether standard error is the interpreter's own report of a Ctrl-C that came while it
    was still starting, before marlet's entry took the signal over (nothing can catch it
    there): no frame of marlet's but the imports of the package and of its entry."""
    ours = [line for line in err.splitlines() if line.lstrip().startswith("File ")
            and "marlet" in line]
    return err.rstrip().endswith("KeyboardInterrupt") and all(
        re.search(r"marlet/__(init|main)__\.py\", line \d+, in <module>$", line) for line in ours)


def processes_in_group(pgid: int) -> bool:
    """Whether a process of the group is still there, a few seconds after its leader ended."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            os.killpg(pgid, 0)
        except ProcessLookupError:
            return False
        time.sleep(0.05)
    return True


def test_a_signal_during_an_import_is_still_a_stop(tmp_path, monkeypatch):
    """A native module's initialisation turns the signal into its own ImportError."""
    from marlet import report, sources

    def interrupted_import(self, *args, **kwargs):
        try:
            raise report.Interrupted(signal.SIGINT)
        except report.Interrupted as interrupted:
            raise ImportError("initialization failed") from interrupted

    monkeypatch.setattr(sources.Selection, "files", interrupted_import)
    (tmp_path / "a.py").write_text(UNALIGNED)
    result = run_marlet("--check", tmp_path)
    assert result.returncode == 128 + signal.SIGINT
    assert result.stderr == "marlet: stopped by SIGINT before formatting anything\n"
    assert (tmp_path / "a.py").read_text() == UNALIGNED


@pytest.mark.parametrize("signum, to_group, workers", [
    (signal.SIGTERM, False, 2),  # what timeout, CI runners and editors send
    (signal.SIGINT, True, 2),    # Ctrl-C, to the whole process group
    (signal.SIGTERM, True, 2),
    (signal.SIGTERM, False, 1),  # no workers: the files are formatted in the main process
])
@pytest.mark.parametrize("delay", [0.05, 0.4, 0.8])  # starting up, early on, later
def test_a_signal_stops_the_run_cleanly(library, tmp_path, signum, to_group, workers, delay):
    original, before, after = library
    tree = tmp_path / "tree"
    shutil.copytree(original, tree)
    process = subprocess.Popen([sys.executable, "-m", "marlet", "-W", str(workers), str(tree)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    time.sleep(delay)
    if to_group:
        os.killpg(process.pid, signum)
    else:
        process.send_signal(signum)
    _, err = process.communicate(timeout=60)
    assert not processes_in_group(process.pid), "a worker outlived the command"
    if signum == signal.SIGINT and interrupted_before_marlet_ran(err):
        assert all((tree / name).read_bytes() == data for name, data in before.items())
        return
    assert "Traceback" not in err
    last = err.splitlines()[-1] if err else ""
    if "stopped by" in last:
        assert process.returncode == 128 + signum, err
        assert f"stopped by {signal.Signals(signum).name}" in last
    elif not err:  # still starting: ended before anything was looked at
        assert process.returncode in (-signum, 128 + signum)
    else:  # the run was over before the signal came, or it came as the interpreter ended
        assert process.returncode in (0, 123, -signum), err
    written = {line.split(" ", 1)[1] for line in err.splitlines()
               if line.startswith("reformatted ")}
    for name, data in before.items():
        now = (tree / name).read_bytes()
        assert now in (data, after[name]), name
        if now != data:
            assert str(tree / name) in written, f"{name} written but not listed"
    assert not leftovers(tree)


@pytest.fixture(scope="module", params=["black", "ruff"])
def formatted_library(request, tmp_path_factory) -> tuple[str, Path, dict[str, bytes],
                                                          dict[str, bytes]]:
    """A smaller copy of the standard library: the originals and what a complete run with
    the formatter writes."""
    root = tmp_path_factory.mktemp(f"library-{request.param}")
    original, formatted = root / "original", root / "formatted"
    for path in stdlib_corpus.paths(2)[:24]:
        target = original / path.relative_to(stdlib_corpus.ROOT)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    shutil.copytree(original, formatted)
    run_marlet("-q", "--formatter", request.param, "--no-cache", formatted, process=True)
    read = lambda top: {str(p.relative_to(top)): p.read_bytes() for p in top.rglob("*.py")}
    return request.param, original, read(original), read(formatted)


@pytest.mark.parametrize("signum, to_group", [(signal.SIGINT, True), (signal.SIGTERM, False)])
@pytest.mark.parametrize("delay", [0.5, 1.5])
def test_a_signal_stops_a_run_with_a_formatter_cleanly(formatted_library, tmp_path, signum,
                                                       to_group, delay):
    formatter, original, before, after = formatted_library
    tree, cache = tmp_path / "tree", tmp_path / "cache"
    shutil.copytree(original, tree)
    env = dict(os.environ, MARLET_CACHE_DIR=str(cache))
    command = [sys.executable, "-m", "marlet", "--formatter", formatter, "-W", "2", str(tree)]
    process = subprocess.Popen(command, stderr=subprocess.PIPE, text=True, env=env,
                               start_new_session=True)
    time.sleep(delay)
    if to_group:
        os.killpg(process.pid, signum)
    else:
        process.send_signal(signum)
    _, err = process.communicate(timeout=120)
    assert not processes_in_group(process.pid), "a worker outlived the command"
    if signum == signal.SIGINT and interrupted_before_marlet_ran(err):
        return
    assert "Traceback" not in err
    assert process.returncode in (0, -signum, 128 + signum), err
    for name, data in before.items():
        assert (tree / name).read_bytes() in (data, after[name]), name
    assert not leftovers(tree)
    # What the cache knows of is what the files hold: the run after finishes the work.
    again = subprocess.run(command, capture_output=True, text=True, env=env)
    assert again.returncode == 0, again.stderr
    for name, data in after.items():
        assert (tree / name).read_bytes() == data, name


def test_concurrent_runs_over_hard_linked_files_take_turns(library, tmp_path):
    original, before, after = library
    tree = tmp_path / "tree"
    shutil.copytree(original, tree)
    links = tmp_path / "links"
    links.mkdir()
    for i, name in enumerate(sorted(before)):
        os.link(tree / name, links / f"{i}.py")  # a second name: rewritten in place
    runs = [subprocess.Popen([sys.executable, "-m", "marlet", "-q", "-W", "2", str(tree)],
                             stderr=subprocess.PIPE, text=True) for _ in range(3)]
    for run in runs:
        assert run.wait(timeout=300) in (0, 123), run.stderr.read()
    for name, data in after.items():
        assert (tree / name).read_bytes() == data, name
    assert not leftovers(tree)


def test_concurrent_runs_with_a_formatter_take_turns(formatted_library, tmp_path):
    formatter, original, before, after = formatted_library
    tree = tmp_path / "tree"
    shutil.copytree(original, tree)
    env = dict(os.environ, MARLET_CACHE_DIR=str(tmp_path / "cache"))
    runs = [subprocess.Popen([sys.executable, "-m", "marlet", "-q", "-W", "2", "--formatter",
                              formatter, str(tree)], stderr=subprocess.PIPE, text=True, env=env)
            for _ in range(3)]
    for run in runs:
        assert run.wait(timeout=300) == 0, run.stderr.read()
    for name, data in after.items():
        assert (tree / name).read_bytes() == data, name
    assert not leftovers(tree)


@pytest.mark.parametrize("formatter", ["none", "black", "ruff"])
@pytest.mark.parametrize("links", [1, 2])
def test_an_edit_during_the_run_is_not_lost(tmp_path, links, formatter):
    path = tmp_path / "a.py"
    path.write_text(UNALIGNED)
    if links == 2:
        os.link(path, tmp_path / "b.txt")
    pause = tmp_path / "pause"
    pause.mkdir()
    env = dict(os.environ, **{files.PAUSE_FOLDER: str(pause)})
    process = subprocess.Popen([sys.executable, "-m", "marlet", "-W", "1", "--formatter",
                                formatter, str(path)], stderr=subprocess.PIPE, text=True,
                               env=env)
    deadline = time.monotonic() + 30
    while not (pause / "a.py.paused").exists():
        assert time.monotonic() < deadline and process.poll() is None
        time.sleep(0.01)
    with open(path, "a") as f:  # an editor saving meanwhile
        f.write("y = 3\n")
    (pause / "resume").touch()
    _, err = process.communicate(timeout=30)
    assert process.returncode == 123
    assert "changed while formatting; left as it is" in err
    assert path.read_text() == UNALIGNED + "y = 3\n"


def make_fifo(path: Path) -> None:
    os.mkfifo(path)


def make_socket(path: Path) -> None:
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(path))
    server.close()


def make_zero_link(path: Path) -> None:
    path.symlink_to("/dev/zero")


def make_loop(path: Path) -> None:
    path.symlink_to(path.name)


@pytest.mark.parametrize("make, named_message, found_message", [
    (make_fifo, "is not a regular file (a FIFO)", "is a FIFO"),
    (make_socket, "is not a regular file (a socket)", "is a socket"),
    (make_zero_link, "is not a regular file (a device)", "is a symbolic link to a device"),
    (make_loop, "is a symbolic link loop", None),
])
def test_only_regular_files_are_read(tmp_path, make, named_message, found_message):
    (tmp_path / "good.py").write_text(UNALIGNED)
    odd = tmp_path / "odd.py"
    make(odd)
    named = run_marlet("-W", "1", odd, process=True, timeout=30)  # were it to hang
    assert named.returncode == 123 and named_message in named.stderr, named.stderr
    found = run_marlet("-v", "-W", "1", tmp_path, process=True, timeout=30)
    assert "Traceback" not in found.stderr
    assert (tmp_path / "good.py").read_text() == ALIGNED  # the others go on
    if found_message is None:  # a loop is a failure of that path
        assert found.returncode == 123 and named_message in found.stderr
    else:
        assert found.returncode == 0, found.stderr
        assert f"{odd} ignored: {found_message}" in found.stderr


@pytest.mark.parametrize("named", ["odd.py", "."])
def test_a_folder_named_like_a_module_is_searched(tmp_path, named):
    (tmp_path / "odd.py").mkdir()
    (tmp_path / "odd.py" / "m.py").write_text(UNALIGNED)
    result = run_marlet(named, cwd=tmp_path)
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
    assert (tmp_path / "odd.py" / "m.py").read_text() == ALIGNED


@AS_ROOT
def test_setuid_and_setgid_bits_and_the_owner_are_kept(tmp_path):
    path = tmp_path / "a.py"
    path.write_text(UNALIGNED)
    os.chown(path, 65534, 65534)
    os.chmod(path, 0o6755)
    assert run_marlet(path).returncode == 0
    info = path.stat()
    assert (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) == (0o6755, 65534, 65534)
    assert path.read_text() == ALIGNED


@AS_ROOT
@pytest.mark.parametrize("links, formatter", [(1, "none"), (2, "none"), (1, "black"),
                                              (1, "ruff")])
def test_a_full_disk_leaves_the_file_and_nothing_else(tmp_path, links, formatter):
    disk = tmp_path / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(disk)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a tmpfs here")
    try:
        text = UNALIGNED * 700  # about 11 kB, growing on every line when aligned
        path = disk / "a.py"
        path.write_text(text)
        if links == 2:
            os.link(path, disk / "b.txt")
        fd = os.open(disk / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b"\0" * 512)
        except OSError:
            pass
        finally:
            os.close(fd)
        result = run_marlet("--formatter", formatter, path)
        assert result.returncode == 123 and "Traceback" not in result.stderr
        assert "No space left on device" in result.stderr
        assert path.read_text() == text
        assert sorted(p.name for p in disk.iterdir()) == sorted(
            ["a.py", "filler"] + (["b.txt"] if links == 2 else []))
    finally:
        subprocess.run(["umount", "-l", str(disk)], check=False)


@pytest.mark.parametrize("args, message", [
    (["--include", "", "."], "must not be empty"),
    (["--line-ranges", "1-99999999999999999999", "a.py"], "is not START-END"),
    (["--line-ranges", "1-2", "."], "needs exactly one file"),
    (["--workers", "0", "a.py"], "at least 1"),
])
def test_malformed_options_are_usage_errors(tmp_path, args, message):
    (tmp_path / "a.py").write_text(UNALIGNED)
    result = run_marlet(*args, cwd=tmp_path)
    assert result.returncode == 2 and message in result.stderr, result.stderr
    assert "Traceback" not in result.stderr and len(result.stderr) < 2000
    assert (tmp_path / "a.py").read_text() == UNALIGNED


def test_a_reader_that_goes_away_ends_the_run_quietly(tmp_path):
    for i in range(30):
        (tmp_path / f"m{i}.py").write_text(UNALIGNED)
    result = subprocess.run(f"{sys.executable} -m marlet --diff -W 1 . | head -1",
                            shell=True, cwd=tmp_path, capture_output=True, text=True)
    assert result.stdout.startswith("---")
    assert "Traceback" not in result.stderr and "Broken pipe" not in result.stderr


@pytest.mark.parametrize("stdout, option", [("closed", "--diff"), ("closed", "--version"),
                                            ("ascii", "--diff")])
def test_output_that_cannot_be_written_as_asked(tmp_path, stdout, option):
    (tmp_path / "a.py").write_text("x = 'é'\nfoo = 'ü'\n", encoding="utf-8")
    env = dict(os.environ, PYTHONIOENCODING="ascii")
    command = [sys.executable, "-m", "marlet", option, "a.py"]
    if stdout == "closed":
        result = subprocess.run(" ".join(command) + " >&-", shell=True, cwd=tmp_path,
                                capture_output=True, text=True)
        assert "Traceback" not in result.stderr
    else:
        result = subprocess.run(command, cwd=tmp_path, capture_output=True, env=env)
        assert result.returncode == 0, result.stderr
        assert "x   = 'é'".encode() in result.stdout
