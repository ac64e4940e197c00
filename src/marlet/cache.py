"""The cache of files known to be formatted, so that a repeat run skips them.

One JSON file per project, marlet version and set of options that change the output, in the
user's cache folder (MARLET_CACHE_DIR, else $XDG_CACHE_HOME/marlet, else ~/.cache/marlet). For
each file that a run left unchanged or wrote, or found that it would change, it keeps the
size, the modification time and a hash of the contents: a file whose size and time match is
skipped without being read, one whose time differs but whose contents hash the same is
skipped once read. The file is replaced in one rename, so concurrent runs never leave it torn
(the last one wins), and the entries of files that no longer exist are dropped then, so its
size follows the project. One that cannot be read (not a regular file, too large, not JSON)
is ignored and written anew.
"""

from __future__ import annotations

import json
import os
import stat
import sys
from pathlib import Path

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable, NamedTuple

    from marlet.mode import Mode
    from marlet.processing import Outcome
    from marlet.sources import Found
else:
    from marlet._tuple import NamedTuple


class Entry(NamedTuple):
    """What the cache keeps of a file."""

    size: int
    mtime_ns: int
    digest: str  # SHA-256 of the contents
    formatted: bool  # True: formatted; False: a run would change it (as --check found)
    # Why the text cannot be formatted, if it cannot: that depends on the contents and the
    # mode, and on the interpreter (what it parses), which `python` names.
    failure: str = ""
    python: str = ""


# The interpreter that failures are found by ("3.10").
PYTHON = "%d.%d" % sys.version_info[:2]


def folder() -> Path:
    """Where the cache files live."""
    if os.environ.get("MARLET_CACHE_DIR"):
        return Path(os.environ["MARLET_CACHE_DIR"])
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(base) / "marlet"


def digest(data: bytes) -> str:
    import hashlib  # here, not at start-up: a run that the cache answers hashes nothing

    return hashlib.sha256(data).hexdigest()


def key(path: str) -> str:
    """The name a file is kept under: its absolute path."""
    return os.path.abspath(path)


def entry_of(value: object) -> Entry | None:
    """The entry that a value read from a cache file stands for, None if it is not one."""
    if type(value) is not list or len(value) not in (4, 6):
        return None
    size, mtime, hash_, formatted = value[:4]
    if type(size) is not int or type(mtime) is not int or type(hash_) is not str:
        return None
    if len(value) == 4:
        return Entry(size, mtime, hash_, formatted is True)
    failure, python = value[4:]
    if type(failure) is not str or not failure or type(python) is not str:
        return None
    return Entry(size, mtime, hash_, False, failure, python)


# A cache file larger than this is not read (and is written anew): a stale or hostile file
# must cost a run neither its memory nor its time.
MAX_BYTES = 128 * 1024 * 1024


def read_bounded(file: Path) -> bytes | None:
    """The bytes of `file` if it is a regular file of at most MAX_BYTES; None otherwise. Opened
    without blocking, so that a FIFO or a device in its place cannot hang the run."""
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0)
    try:
        fd = os.open(file, flags)
    except OSError:
        return None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_BYTES:
            return None
        chunks: list[bytes] = []
        size = 0
        while size <= MAX_BYTES:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
            size += len(chunk)
        return None  # it grew past the bound while being read
    except OSError:
        return None
    finally:
        os.close(fd)


def project_tag(root: str | os.PathLike[str]) -> str:
    """The part of a cache file's name that names the project: the root folder's name and a
    hash of its absolute path."""
    # SHA-256 from the interpreter's own module where there is one: hashlib sets up OpenSSL,
    # which costs a run that the cache answers more than its lookups.
    try:
        from _sha256 import sha256  # type: ignore[import-not-found]  # 3.10 and 3.11
    except ImportError:
        try:
            from _sha2 import sha256  # type: ignore[import-not-found]  # 3.12 on
        except ImportError:
            from hashlib import sha256

    absolute = os.path.abspath(root)
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in os.path.basename(absolute))
    hashed = sha256(os.fsencode(absolute)).hexdigest()[:16]
    return f"{name[:40] or 'root'}-{hashed}"


class Cache:
    """The entries of one cache file, and the ones a run adds."""

    def __init__(self, file: Path) -> None:
        self.file = file
        self.entries: dict[str, object] = {}
        self.added: dict[str, Entry] = {}
        self.seen: set[str] = set()  # files this run found, so known to exist
        data = read_bounded(file)
        if data is None:
            return  # none yet, or not one to read: written anew at the end
        try:
            loaded = json.loads(data)
        except (ValueError, RecursionError):
            return
        if isinstance(loaded, dict):
            self.entries = loaded  # each entry is checked when it is looked up

    @classmethod
    def for_mode(cls, version: str, mode: Mode, root: str | os.PathLike[str]) -> Cache:
        """The cache of this marlet version for `mode` and the project at `root`."""
        return cls(folder() / f"cache.{version}.{mode.get_cache_key()}.{project_tag(root)}.json")

    def lookup(self, absolute: str, info: os.stat_result | None) -> tuple[str, Entry | None]:
        """("same", entry) when the file's size and time (`info`, from stat) are those kept;
        ("maybe", entry) when only its contents can tell; ("no", None) when it is not known.
        """
        self.seen.add(absolute)
        value = self.entries.get(absolute)
        if info is None or value is None:
            return "no", None
        known = entry_of(value)
        if known is None or (known.failure and known.python != PYTHON):
            return "no", None
        if info.st_size == known.size:
            return ("same" if info.st_mtime_ns == known.mtime_ns else "maybe"), known
        return "no", None

    def add(self, path: str, entry: Entry) -> None:
        # A file that formats is kept as four values, as it always was.
        self.added[key(path)] = entry if entry.failure else entry[:4]  # type: ignore[assignment]

    def write(self) -> None:
        """Keeps what this run added, without the entries of files that are gone (and damaged
        ones), in one atomic replace; nothing is written when neither changes anything. A
        failure is not an error."""
        seen, added = self.seen, self.added
        if not added and all(name in seen for name in self.entries):
            return  # every entry is of a file this run found
        exists = os.path.exists
        entries = {name: entry for name, entry in self.entries.items()
                   if name not in added and entry_of(entry) is not None
                   and (name in seen or exists(name))}
        if not added and len(entries) == len(self.entries):
            return
        entries.update(added)
        try:
            self.file.parent.mkdir(parents=True, exist_ok=True)
            import tempfile

            fd, temporary = tempfile.mkstemp(dir=self.file.parent, prefix=".cache.",
                                             suffix=".tmp")
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    json.dump(entries, f, separators=(",", ":"))
                os.replace(temporary, self.file)
            except BaseException:
                try:
                    os.unlink(temporary)
                except OSError:
                    pass
                raise
        except OSError:
            pass  # a cache that cannot be written costs time, never a result


class RunCache:
    """The caches that one run uses, one for each mode its files are formatted in: which
    files need to be read, what is known of those, and what the run found."""

    def __init__(self, version: str, root: str | os.PathLike[str]) -> None:
        self.version = version
        self.root = root
        self._caches: dict[Mode, Cache] = {}
        self._known: dict[str, tuple[str, bool, str]] = {}  # file -> hash, state, failure
        self._of_path: dict[str, Cache] = {}  # file -> the cache that takes its outcome

    def _cache(self, mode: Mode) -> Cache:
        cache = self._caches.get(mode)
        if cache is None:
            cache = self._caches[mode] = Cache.for_mode(self.version, mode, self.root)
        return cache

    def filter(self, candidates: list[Found], mode_for: Callable[[str], Mode],
               check: bool) -> tuple[list[Found], list[tuple[str, bool, str]]]:
        """The files that have to be read, and (file, formatted, failure) for those whose
        size and time the cache knows: formatted, failing (`failure` says why), or (with
        `check`) that a run would change. The
        files of one folder have one mode (their configuration is found from the folder), so
        `mode_for` is asked once per folder."""
        kept, skipped = [], []
        of_folder: dict[str, Cache] = {}
        for found in candidates:
            folder = found.absolute.rpartition(os.sep)[0]
            cache = of_folder.get(folder)  # type: ignore[assignment]
            if cache is None:
                cache = of_folder[folder] = self._cache(mode_for(found.path))
            self._of_path[found.path] = cache
            state, entry = cache.lookup(found.absolute, found.info)
            if entry is not None:
                if state == "same" and (entry.formatted or check or entry.failure):
                    skipped.append((found.path, entry.formatted, entry.failure))
                    continue
                self._known[found.path] = (entry.digest, entry.formatted, entry.failure)
            kept.append(found)
        return kept, skipped

    def known(self, path: str) -> tuple[str, bool, str] | None:
        """What the cache knows of `path` when its time has changed: its hash, whether that
        text is formatted, and why it cannot be formatted if it cannot."""
        return self._known.get(path)

    def add(self, outcome: Outcome) -> None:
        """Keeps what a run found of a file."""
        cache = self._of_path.get(outcome.path)
        if outcome.entry is not None and cache is not None:
            cache.add(outcome.path, outcome.entry)

    def write(self) -> None:
        for cache in self._caches.values():
            cache.write()
