"""The cache of formatted files: a repeat run skips what it knows, and reads again what may
have changed."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from helpers import UNALIGNED, Result, run_marlet

from marlet import __version__
from marlet.cache import MAGIC, read_entries, write_entries


def marlet(*args, cwd: Path, cache: Path, **how) -> Result:
    return run_marlet("-v", "-W", "1", *args, cwd=cwd, env={"MARLET_CACHE_DIR": str(cache)},
                      **how)


def cached(result: Result) -> set[str]:
    return {line.split(" ", 1)[0] for line in result.stderr.splitlines()
            if line.endswith("wasn't modified on disk since last run.")}


def mode_key(file: Path) -> str:
    """The key of the mode that a cache file is named after (cache.VERSION.KEY.PROJECT.bin)."""
    return file.name[len(f"cache.{__version__}."):].rsplit(".", 2)[0]


def entries(file: Path) -> dict:
    """The entries of a cache file written by this version of marlet."""
    found = read_entries(str(file), __version__, mode_key(file))
    assert found is not None
    return found


@pytest.fixture
def tree(tmp_path):
    (tmp_path / "src").mkdir()
    for name in ("a.py", "b.py", "c.py"):
        (tmp_path / "src" / name).write_text(UNALIGNED)
    return tmp_path / "src"


def test_a_second_run_reads_only_what_changed(tree, tmp_path):
    cache = tmp_path / "cache"
    first = marlet(".", cwd=tree, cache=cache)
    assert first.returncode == 0 and not cached(first)
    assert cached(marlet("--check", ".", cwd=tree, cache=cache)) == {"a.py", "b.py", "c.py"}
    # Same size, new time, new contents: read again, and formatted.
    (tree / "b.py").write_text("x = 2\nfoo = 33\n")
    os.utime(tree / "b.py", ns=(1, 1))
    third = marlet(".", cwd=tree, cache=cache)
    assert cached(third) == {"a.py", "c.py"} and "reformatted b.py" in third.stderr
    # A new time with the same contents: read, found formatted, not written.
    inode = (tree / "a.py").stat().st_ino
    os.utime(tree / "a.py", ns=(2, 2))
    fourth = marlet(".", cwd=tree, cache=cache)
    assert "a.py already well formatted" in fourth.stderr
    assert (tree / "a.py").stat().st_ino == inode
    assert cached(marlet(".", cwd=tree, cache=cache)) == {"a.py", "b.py", "c.py"}


@pytest.mark.parametrize("args, setting", [
    (["--no-cache"], ""), ([], "cache = false"), (["--diff"], ""),
    (["--line-ranges", "1-2"], ""),
])
def test_runs_that_leave_the_cache_alone(tree, tmp_path, args, setting):
    (tree / "pyproject.toml").write_text(f"[tool.marlet]\n{setting}\n")
    cache = tmp_path / "cache"
    target = "a.py" if "--line-ranges" in args else "."
    marlet(*args, target, cwd=tree, cache=cache)
    assert not cache.exists() or not any(cache.iterdir())


@pytest.mark.parametrize("args, said", [
    (["--add-fmt-tag"], "reformatted a.py"),
    (["--align", "comments,assignments"], "a.py already well formatted"),
])
def test_options_that_change_the_output_have_their_own_cache(tree, tmp_path, args, said):
    cache = tmp_path / "cache"
    marlet(".", cwd=tree, cache=cache)
    other = marlet(*args, ".", cwd=tree, cache=cache)
    assert not cached(other) and said in other.stderr
    assert len(list(cache.iterdir())) == 2


@pytest.mark.parametrize("align, key", [
    (("assignments", "annotations", "dict-values", "tables", "comments"),
     "anchors+line-length-88"),
    (("comments", "assignments"), "anchors+line-length-88+align-assignments,comments"),
    (("defaults", "comments", "tables", "dict-values", "annotations", "assignments"),
     "anchors+line-length-88+align-assignments,annotations,defaults,dict-values,tables,"
     "comments"),
    ((), "anchors+line-length-88+align-none"),
])
def test_the_kinds_to_align_name_the_cache_in_one_order(align, key):
    from marlet.settings import Resolved

    mode = Resolved({"align": list(align)}, None).mode
    assert mode.get_cache_key() == key


def framed(body: bytes, crc: int | None = None) -> bytes:
    import zlib

    return MAGIC + (zlib.crc32(body) if crc is None else crc).to_bytes(4, "little") + body


def damaged(file: Path, damage: str) -> bytes:
    """The bytes of a cache file damaged in one way, from those of a good one."""
    import marshal

    good = file.read_bytes()
    version, key, order, names, sizes, mtimes, states, digests, failures, walk = \
        marshal.loads(good[len(MAGIC) + 4:])
    count = len(states)

    def body(**changed: object) -> bytes:
        columns = dict(version=version, key=key, order=order, names=names, sizes=sizes,
                       mtimes=mtimes, states=states, digests=digests, failures=failures,
                       walk=walk)
        return framed(marshal.dumps(tuple({**columns, **changed}.values())))

    return {
        "empty": b"", "json": b'{"x": 3}', "not utf-8": b"\xff\xfe", "header only": MAGIC,
        "torn": good[:len(good) // 2], "flipped byte": good[:-1] + bytes([good[-1] ^ 1]),
        "no marshal": framed(b"\xff" * 64), "not a tuple": framed(marshal.dumps([1, 2, 3])),
        "other version": body(version="0.0.1"), "other mode": body(key="tokens+line-length-88"),
        "other byte order": body(order="big" if order == "little" else "little"),
        "short column": body(sizes=sizes[:-8]), "odd states": body(states=bytes([7] * count)),
        "odd failures": body(states=bytes([2] * count),
                             failures={0: 3, 1: ("", "3.10"), 2: ("x",)}),
        "earlier layout": framed(marshal.dumps((version, key, {
            name: (1, 2, b"", True) for name in names.split("\0")}))),
        "odd walk": body(walk=((), (), (("x", (1, 2, 3, 4), "a.py", 2, (), "", (), True, True),))),
        "no walk column": framed(marshal.dumps((version, key, order, names, sizes, mtimes,
                                                states, digests, failures))),
    }[damage]


@pytest.mark.parametrize("damage", [
    "empty", "json", "not utf-8", "header only", "torn", "flipped byte", "no marshal",
    "not a tuple", "other version", "other mode", "other byte order", "short column",
    "odd states", "odd failures", "earlier layout", "no walk column"])
def test_an_unreadable_cache_is_ignored_and_written_anew(tree, tmp_path, damage):
    cache = tmp_path / "cache"
    marlet(".", cwd=tree, cache=cache)
    (file,) = cache.iterdir()
    file.write_bytes(damaged(file, damage))
    again = marlet(".", cwd=tree, cache=cache)
    assert again.returncode == 0 and "Traceback" not in again.stderr
    assert not cached(again) and len(entries(file)) == 3
    assert cached(marlet(".", cwd=tree, cache=cache)) == {"a.py", "b.py", "c.py"}


def test_concurrent_runs_leave_a_cache_that_reads(tree, tmp_path):
    for i in range(20):
        (tree / f"m{i}.py").write_text(UNALIGNED)
    cache = tmp_path / "cache"
    env = {**os.environ, "MARLET_CACHE_DIR": str(cache)}
    # Each run writes the cache with what it found, while the others read it or write it.
    runs = [subprocess.Popen([sys.executable, "-m", "marlet", "-q", "-W", "1",
                              *(["--check"] if i % 2 else []), "."], cwd=tree, env=env)
            for i in range(6)]
    assert all(run.wait(timeout=120) in (0, 1) for run in runs)
    (file,) = cache.iterdir()
    assert len(entries(file)) == 23
    assert not [name for name in os.listdir(cache) if name.startswith(".")]  # no temporaries
    assert marlet("--check", ".", cwd=tree, cache=cache).returncode == 0


@pytest.mark.parametrize("hostile", ["fifo", "device", "deep", "huge-number"])
def test_a_hostile_cache_file_neither_hangs_nor_fails_a_run(tree, tmp_path, hostile):
    cache = tmp_path / "cache"
    marlet(".", cwd=tree, cache=cache)
    (file,) = cache.iterdir()
    file.unlink()
    if hostile == "fifo":
        os.mkfifo(file)
    elif hostile == "device":
        file.symlink_to("/dev/zero")
    elif hostile == "deep":
        file.write_text("[" * 200_000 + "]" * 200_000)
    else:
        file.write_text('{"x": ' + "9" * 100_000 + "}")
    again = marlet(".", cwd=tree, cache=cache, process=True, timeout=60)  # were it to hang
    assert again.returncode == 0 and "Traceback" not in again.stderr
    assert "3 files left unchanged" in again.stderr


def test_the_cache_is_kept_per_project_and_forgets_files_that_are_gone(tree, tmp_path):
    cache = tmp_path / "cache"
    other = tmp_path / "other"
    other.mkdir()
    (other / ".git").mkdir()
    for name in ("d.py", "e.py"):
        (other / name).write_text(UNALIGNED)
    marlet(".", cwd=tree, cache=cache)
    marlet(".", cwd=other, cache=cache)
    files = {f.name: f for f in cache.iterdir()}
    assert len(files) == 2 and any("other-" in name for name in files)
    (other / "d.py").unlink()
    (other / "f.py").write_text(UNALIGNED)
    marlet(".", cwd=other, cache=cache)
    (kept,) = (f for name, f in files.items() if "other-" in name)
    assert {Path(name).name for name in entries(kept)} == {"e.py", "f.py"}


# Texts that cannot be decoded or formatted, and the reason each run gives.
FAILING = [(b"x = (\n", "cannot parse source"), (b"x = 1\x00\n", "file contains NUL bytes"),
           (b"# -*- coding: utf-16 -*-\nx = 1\n", "encoding problem: utf-16")]


@pytest.mark.parametrize("text, reason", FAILING)
def test_a_file_that_fails_is_kept_as_failing_until_it_changes(tree, tmp_path, monkeypatch,
                                                               text, reason):
    from marlet import processing

    cache = tmp_path / "cache"
    (tree / "bad.py").write_bytes(text)
    first = marlet(".", cwd=tree, cache=cache)
    line = "error: cannot format bad.py: "
    assert first.returncode == 123 and line in first.stderr and reason in first.stderr
    formatted = []
    real = processing.format_bytes

    def format_bytes(data, name, *rest):
        formatted.append(name)
        return real(data, name, *rest)

    monkeypatch.setattr(processing, "format_bytes", format_bytes)
    for args in ([], ["--check"]):
        again = marlet(*args, ".", cwd=tree, cache=cache)
        assert again.returncode == 123 and formatted == []
        assert [said for said in again.stderr.splitlines() if said.startswith(line)] == \
            [said for said in first.stderr.splitlines() if said.startswith(line)]
    # A failure found by another interpreter is looked at again.
    file = next(cache.iterdir())
    kept = entries(file)
    bad = next(name for name in kept if name.endswith("bad.py"))
    kept[bad] = kept[bad]._replace(python="2.7")
    write_entries(str(file), __version__, mode_key(file), kept)
    assert marlet(".", cwd=tree, cache=cache).returncode == 123 and formatted == ["bad.py"]
    (tree / "bad.py").write_text(UNALIGNED)
    assert marlet(".", cwd=tree, cache=cache).returncode == 0


@pytest.fixture
def project(tmp_path, monkeypatch):
    """A project whose folders count as settled, so that a walk keeps what it saw of them:
    pkg/ with three files, a .gitignore and a folder below."""
    from marlet import sources

    monkeypatch.setattr(sources, "STARTED_NS", sources.STARTED_NS + 10**12)
    root = tmp_path / "project"
    (root / ".git").mkdir(parents=True)
    (root / "pkg" / "sub").mkdir(parents=True)
    for name in ("a.py", "b.py", "sub/s.py"):
        (root / "pkg" / name).write_text(UNALIGNED)
    (root / "pkg" / ".gitignore").write_text("generated_*.py\n")
    (root / "pkg" / "generated_x.py").write_text(UNALIGNED)
    return root


def listings(monkeypatch) -> list[str]:
    """The folders that os.scandir lists from now on."""
    listed: list[str] = []
    real = os.scandir

    def scandir(path="."):
        listed.append(os.fspath(path))
        return real(path)

    monkeypatch.setattr(os, "scandir", scandir)
    return listed


def test_a_repeat_walk_lists_no_folder_that_is_unchanged(project, tmp_path, monkeypatch):
    cache = tmp_path / "cache"
    first = marlet(".", cwd=project, cache=cache)
    assert "pkg/generated_x.py ignored: matches a .gitignore file" in first.stderr
    # The files that run wrote changed their folders: the next run lists those again.
    marlet("--check", ".", cwd=project, cache=cache)
    listed = listings(monkeypatch)
    again = marlet("--check", ".", cwd=project, cache=cache)
    assert again.returncode == 0 and listed == []
    assert cached(again) == {"pkg/a.py", "pkg/b.py", "pkg/sub/s.py"}
    # What the walk said of the names it skipped is said again.
    assert "pkg/generated_x.py ignored: matches a .gitignore file" in again.stderr
    (project / "pkg" / "sub" / "t.py").write_text(UNALIGNED)
    assert "reformatted pkg/sub/t.py" in marlet(".", cwd=project, cache=cache).stderr
    assert listed == ["pkg/sub/"]  # only the folder that changed


def test_a_repeat_check_counts_the_files_it_finds_as_kept(project, tmp_path, monkeypatch):
    from marlet.cache import RunCache, Table

    cache = tmp_path / "cache"
    marlet(".", cwd=project, cache=cache)
    marlet("--check", ".", cwd=project, cache=cache)
    looked_up: list[list[str]] = []
    real = RunCache.filter

    def spy(self, candidates, *args, **kwargs):
        looked_up.append([found.path for found in candidates])
        return real(self, candidates, *args, **kwargs)

    monkeypatch.setattr(RunCache, "filter", spy)
    env = {"MARLET_CACHE_DIR": str(cache)}
    with monkeypatch.context() as patched:
        patched.setattr(Table, "index", property(lambda table: pytest.fail("indexed")))
        again = run_marlet("--check", ".", cwd=project, env=env)
    assert (again.returncode, again.stderr) == (0, "3 files would be left unchanged.\n")
    assert looked_up == [[]]  # no file made into an object, nor looked up
    (project / "pkg" / "a.py").write_text(UNALIGNED + "y = 3\n")
    changed = run_marlet("--check", ".", cwd=project, env=env)
    assert changed.returncode == 1 and "would reformat pkg/a.py" in changed.stderr
    assert looked_up[1] == ["pkg/a.py"]


def _put_back_times(path: Path, change) -> None:  # noqa: ANN001
    """`change()`, then the modification time of the folder `path` put back as it was."""
    before = path.stat()
    change()
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def _replace_by_link(project: Path) -> None:
    elsewhere = project.parent / "elsewhere"
    (project / "pkg" / "sub").rename(elsewhere)
    (project / "pkg" / "sub").symlink_to(elsewhere, target_is_directory=True)


# A change after a walk was kept, and what the next run says (or must not say) of it.
CHANGES = {
    "file added": (lambda p: (p / "pkg" / "c.py").write_text(UNALIGNED),
                   ["reformatted pkg/c.py"], []),
    "file added, the folder's time put back": (
        lambda p: _put_back_times(p / "pkg", lambda: (p / "pkg" / "c.py").write_text(UNALIGNED)),
        ["reformatted pkg/c.py"], []),
    "file removed": (lambda p: (p / "pkg" / "b.py").unlink(), [], ["pkg/b.py"]),
    "file renamed": (lambda p: (p / "pkg" / "b.py").rename(p / "pkg" / "d.py"),
                     ["pkg/d.py already well formatted"], ["pkg/b.py"]),
    "file changed": (lambda p: (p / "pkg" / "a.py").write_text(UNALIGNED + "y = 3\n"),
                     ["reformatted pkg/a.py"], []),
    "file replaced by a link": (
        lambda p: ((p / "pkg" / "b.py").unlink(), (p / "pkg" / "b.py").symlink_to("/dev/null")),
        ["pkg/b.py ignored: is a symbolic link"], ["pkg/b.py wasn't modified"]),
    ".gitignore edited": (lambda p: (p / "pkg" / ".gitignore").write_text("a.py\n"),
                          ["pkg/a.py ignored: matches a .gitignore file",
                           "reformatted pkg/generated_x.py"], []),
    ".gitignore edited, its folder's time put back": (
        lambda p: _put_back_times(p / "pkg", lambda: (p / "pkg" / ".gitignore").write_text(
            "sub/\n")), ["pkg/sub ignored: matches a .gitignore file"], ["pkg/sub/s.py"]),
    ".gitignore added above": (lambda p: (p / ".gitignore").write_text("b.py\n"),
                               ["pkg/b.py ignored: matches a .gitignore file"], []),
    "configuration added below": (
        lambda p: (p / "pkg" / "sub" / "pyproject.toml").write_text(
            '[tool.marlet]\nextend-exclude = "s"\n'),
        ["pkg/sub/s.py ignored: matches --extend-exclude"], []),
    "folder replaced by a link": (_replace_by_link, [], ["pkg/sub/s.py"]),
    "folder added": (lambda p: ((p / "pkg" / "new").mkdir(),
                                (p / "pkg" / "new" / "n.py").write_text(UNALIGNED)),
                     ["reformatted pkg/new/n.py"], []),
    "file given a second name below": (
        lambda p: os.link(p / "pkg" / "a.py", p / "pkg" / "sub" / "h.py"),
        ["pkg/sub/h.py ignored: the same file is formatted under another name"], []),
    "link to an unchanged file added below": (
        lambda p: (p / "pkg" / "sub" / "l.py").symlink_to(p / "pkg" / "a.py"),
        ["pkg/sub/l.py ignored: the same file is formatted under another name"], []),
    "file's time put back, its size changed": (
        lambda p: _keep_time(p / "pkg" / "b.py",
                             lambda: (p / "pkg" / "b.py").write_text(UNALIGNED * 2)),
        ["reformatted pkg/b.py"], []),
}


def _keep_time(path: Path, change) -> None:
    """`change()` to the file `path`, then its modification time put back as it was."""
    before = path.stat()
    change()
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


@pytest.mark.parametrize("change", CHANGES)
def test_a_repeat_walk_sees_every_change(project, tmp_path, change):
    cache = tmp_path / "cache"

    def quiet(cache: Path) -> Result:  # a run that only counts the files the walk answers
        return run_marlet("--check", ".", cwd=project, env={"MARLET_CACHE_DIR": str(cache)})

    marlet(".", cwd=project, cache=cache)
    assert marlet("--check", ".", cwd=project, cache=cache).returncode == 0
    assert quiet(cache).stderr == "3 files would be left unchanged.\n"
    make, said, unsaid = CHANGES[change]
    make(project)
    # Counted as a run without the cache counts them (by a copy of the cache, which that
    # run updates).
    shutil.copytree(cache, tmp_path / "copy")
    counted, uncached = quiet(tmp_path / "copy"), quiet(tmp_path / "uncached")
    assert (counted.returncode, counted.stderr) == (uncached.returncode, uncached.stderr)
    again = marlet(".", cwd=project, cache=cache)
    assert "Traceback" not in again.stderr
    assert [line for line in said if line not in again.stderr] == []
    assert [line for line in unsaid if line in again.stderr] == []
    # The walk kept by that run is the one a walk from scratch makes.
    fresh = marlet("--check", ".", cwd=project, cache=tmp_path / "fresh")
    kept = marlet("--check", ".", cwd=project, cache=cache)
    assert kept.returncode == fresh.returncode

    def files(result: Result) -> set[str]:
        return {line.split(" ", 1)[0] for line in result.stderr.splitlines()
                if line.endswith(("wasn't modified on disk since last run.",
                                  "already well formatted, good job."))}

    assert files(kept) == files(fresh)


def test_a_walk_of_a_folder_below_the_root_sees_the_root_change(project, tmp_path):
    cache = tmp_path / "cache"
    marlet("pkg", cwd=project, cache=cache)
    assert cached(marlet("--check", "pkg", cwd=project, cache=cache)) == {
        "pkg/a.py", "pkg/b.py", "pkg/sub/s.py"}
    (project / ".gitignore").write_text("b.py\n")
    assert "pkg/b.py ignored: matches a .gitignore file" in marlet(
        "--check", "pkg", cwd=project, cache=cache).stderr


def test_an_odd_walk_is_ignored_and_its_files_are_still_known(tree, tmp_path):
    from marlet.cache import read_table

    cache = tmp_path / "cache"
    marlet(".", cwd=tree, cache=cache)
    (file,) = cache.iterdir()
    file.write_bytes(damaged(file, "odd walk"))
    again = marlet(".", cwd=tree, cache=cache)
    assert again.returncode == 0 and "Traceback" not in again.stderr
    assert cached(again) == {"a.py", "b.py", "c.py"}
    table = read_table(str(file), __version__, mode_key(file))
    assert table is not None and table.walk is not None and table.walk[2] == ()


@pytest.mark.skipif(os.name != "posix", reason="a walk is kept where lstat is")
@pytest.mark.parametrize("threads", [1, 3])
def test_the_batch_of_lstat_tells_what_os_lstat_tells(tmp_path, threads):
    import array
    import errno

    from marlet import _native

    folders = []
    for i in range(5):
        folder = tmp_path / f"f{i}"
        folder.mkdir()
        (folder / "a.py").write_text("x" * i)
        (folder / "\udcff.py").write_bytes(b"")  # a name that is not UTF-8
        (folder / "link").symlink_to("a.py")
        folders.append((str(folder), "a.py\0\udcff.py\0link\0gone"))
    folders.append((str(tmp_path / "missing"), "a.py"))
    stats = array.array("q", _native.stat_folders(folders, threads)).tolist()
    rows = [stats[i:i + 7] for i in range(0, len(stats), 7)]
    expected = []
    for folder, names in folders:
        for path in [folder, *(os.path.join(folder, name) for name in names.split("\0"))]:
            try:
                info = os.lstat(path)
            except FileNotFoundError:
                expected.append([-errno.ENOENT, 0, 0, 0, 0, 0, 0])
                if path == folder:
                    break  # nothing is looked up under a folder that is not there
                continue
            expected.append([info.st_mode, info.st_ino, info.st_dev, info.st_nlink,
                             info.st_size, info.st_mtime_ns, info.st_ctime_ns])
    expected += [[0] * 7]  # the name under the missing folder, never looked up
    assert rows == expected


@pytest.mark.skipif(os.name != "posix", reason="a walk is kept where lstat is")
@pytest.mark.parametrize("threads", [1, 3])
def test_the_batch_tells_which_files_are_as_expected(tmp_path, threads):
    import array

    from marlet import _native

    (tmp_path / "same.py").write_text("x = 1\n")
    (tmp_path / "pyproject.toml").write_text("")
    for name in ("bigger.py", "later.py", "linked.py"):
        (tmp_path / name).write_text("x = 1\n")
    os.link(tmp_path / "linked.py", tmp_path / "other")
    (tmp_path / "link.py").symlink_to("same.py")
    info = (tmp_path / "same.py").stat()
    expected = {"same.py": (info.st_size, info.st_mtime_ns),
                "bigger.py": (info.st_size + 1, (tmp_path / "bigger.py").stat().st_mtime_ns),
                "later.py": (info.st_size, (tmp_path / "later.py").stat().st_mtime_ns + 1),
                "linked.py": (info.st_size, (tmp_path / "linked.py").stat().st_mtime_ns),
                "link.py": (info.st_size, info.st_mtime_ns), "gone.py": (0, 0)}
    verdicts = {"same.py": 0, "bigger.py": 1, "later.py": 1, "linked.py": 1, "link.py": 2,
                "gone.py": 2}
    names = "pyproject.toml\0" + "\0".join(expected)
    packed = array.array("q", [n for pair in expected.values() for n in pair]).tobytes()
    sub = tmp_path / "sub"
    sub.mkdir()
    (sub / "s.py").write_text("")
    folders = [(str(tmp_path), names, 1, packed), (str(sub), "s.py", 0, b""),
               (str(sub), "s.py", 0, array.array("q", [0, 0]).tobytes()),
               (str(tmp_path / "missing"), "a.py", 0, b"")]
    fields, worst, told = _native.stat_folders(folders, threads, compare=True)
    # The status is what it is without the comparison.
    assert fields == _native.stat_folders([each[:2] for each in folders], threads)
    # A file is as expected only when it is a regular file of one link whose size and time
    # are those expected; one of no expectation is another file.
    assert list(told) == [*verdicts.values(), 1, 1, 2]
    assert list(worst) == [2, 1, 1, 2]
    solo = _native.stat_folders(
        [(str(tmp_path), "same.py", 0, packed[:16]), (str(sub), "", 0, b"")], threads,
        compare=True)
    assert list(solo[1]) == [0, 0] and solo[2] == b"\0"
