"""The cache of formatted files: a repeat run skips what it knows, and reads again what may
have changed."""

from __future__ import annotations

import os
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
