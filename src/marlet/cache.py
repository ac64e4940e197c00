"""The cache of files known to be formatted, so that a repeat run skips them.

One file per project, marlet version and set of options that change the output, in the
user's cache folder (MARLET_CACHE_DIR, else $XDG_CACHE_HOME/marlet, else ~/.cache/marlet). For
each file that a run left unchanged or wrote, found that it would change, or could not format,
it keeps the size, the modification time and a hash of the contents: a file whose size and
time match is skipped without being read, one whose time differs but whose contents hash the
same is skipped once read.

A cache file is read in one go: a header (what the file is, and a CRC-32 of the rest), then
the marshal-ed tuple of marlet's version, the mode's key, the byte order, and the entries in
columns (the files' absolute paths, NUL-separated; then their sizes and times as 64-bit
integers, their states, their hashes, and the reasons of those that fail), and what the last
walk of the project's folders saw (sources.Selection.walk), which loads without a parser and
is looked up without making an object of each entry: that walk keeps, folder by folder, the
size and time of each file that an entry has as formatted, so that a repeat walk tells which
files are as the cache has them without a lookup (or an object) of each. One that is not
a regular file, is too large, or whose header, checksum, version, mode or columns are not
this run's is ignored and written anew. It is replaced in one rename,
so concurrent runs never leave it torn (the last one wins), and the entries of files that no
longer exist are dropped then, so its size follows the project.
"""

from __future__ import annotations

import marshal
import os
import stat
import sys
from operator import itemgetter

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable, NamedTuple

    from marlet.mode import Mode
    from marlet.sources import Elided, Found, Walked
else:
    from marlet._tuple import NamedTuple


class Entry(NamedTuple):
    """What the cache keeps of a file."""

    size: int
    mtime_ns: int
    digest: bytes  # SHA-256 of the contents
    formatted: bool  # True: formatted; False: a run would change it (as --check found)
    # Why the text cannot be formatted, if it cannot: that depends on the contents and the
    # mode, and on the interpreter (what it parses), which `python` names.
    failure: str = ""
    python: str = ""


# The interpreter that failures are found by ("3.10").
PYTHON = "%d.%d" % sys.version_info[:2]
# What a cache file starts with, before the CRC-32 (4 bytes, little-endian) of the rest.
MAGIC = b"\x00marlet-cache 4\n"
HEADER = len(MAGIC) + 4


def folder() -> str:
    """Where the cache files live."""
    if os.environ.get("MARLET_CACHE_DIR"):
        return os.environ["MARLET_CACHE_DIR"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "marlet")


def digest(data: bytes) -> bytes:
    import hashlib  # here, not at start-up: a run that the cache answers hashes nothing

    return hashlib.sha256(data).digest()


def key(path: str) -> str:
    """The name a file is kept under: its absolute path."""
    return os.path.abspath(path)


# A cache file larger than this is not read (and is written anew): a stale or hostile file
# must cost a run neither its memory nor its time.
MAX_BYTES = 128 * 1024 * 1024


def read_bounded(file: str) -> bytes | None:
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
            chunk = os.read(fd, max(info.st_size + 1 - size, 1 << 16))
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
            size += len(chunk)
        return None  # it grew past the bound while being read
    except OSError:
        return None
    finally:
        os.close(fd)


# The names of a table that are looked up in its text of names before it is indexed: a repeat
# run that the walk answers looks up a few files, which costs less than a dict of every name.
SCANS = 4


class Table:
    """The entries of a cache file as they are read: the files' absolute paths (`joined`,
    "\0"-separated; `count` of them), and for the file at each index its size, time, state
    (STATES), hash, and why it cannot be formatted if it cannot; looked up without making an
    entry of each, and indexed only when looked up more than a few times."""

    def __init__(self, joined: str, count: int, sizes: memoryview, mtimes: memoryview,
                 states: bytes, digests: bytes, failures: dict[int, tuple[str, str]],
                 walk: Walked | None = None) -> None:
        self.joined, self.count = joined, count
        self.sizes, self.mtimes, self.states = sizes, mtimes, states
        self.digests, self.failures = digests, failures
        self.walk = walk  # what the last walk saw, if it is well formed
        self._index: dict[str, int] | None = None
        self._scanned: dict[str, int | None] = {}
        self._wrapped = ""

    @property
    def names(self) -> list[str]:
        return self.joined.split("\0") if self.count else []

    @property
    def index(self) -> dict[str, int]:
        """The index of each name."""
        if self._index is None:
            names = self.names
            self._index = dict(zip(names, range(len(names))))
        return self._index

    def find(self, name: str) -> int | None:
        """The index of `name`, None if it has no entry."""
        if self._index is None:
            if name in self._scanned:
                return self._scanned[name]
            if len(self._scanned) < SCANS:
                if not self._wrapped:
                    self._wrapped = "\0" + self.joined + "\0"
                at = self._wrapped.find("\0" + name + "\0") if "\0" not in name else -1
                i = self._scanned[name] = None if at < 0 else self._wrapped.count("\0", 0, at)
                return i
        return self.index.get(name)

    def all_found(self, seen: set[str], answered: int) -> bool:
        """Whether every entry is of a file in `seen` or of the `answered` others."""
        if answered + len(seen) < self.count:
            return False
        return answered + sum(self.find(name) is not None for name in seen) == self.count

    def entry(self, i: int) -> Entry | None:
        """The entry at index `i`, None if it is not one (a damaged file)."""
        state = self.states[i]
        digest = self.digests[32 * i:32 * i + 32]
        if state == FAILING:
            failure = self.failures.get(i)
            if (type(failure) is not tuple or len(failure) != 2 or type(failure[0]) is not str
                    or not failure[0] or type(failure[1]) is not str):
                return None
            return Entry(self.sizes[i], self.mtimes[i], digest, False, *failure)
        if state not in (FORMATTED, CHANGING):
            return None
        return Entry(self.sizes[i], self.mtimes[i], digest, state == FORMATTED)


# The state of a file in a cache file: formatted, one that a run would change, one that
# cannot be formatted.
CHANGING, FORMATTED, FAILING = 0, 1, 2
EMPTY = Table("", 0, memoryview(b"").cast("q"), memoryview(b"").cast("q"), b"", b"", {})


def read_table(file: str, version: str, mode_key: str) -> Table | None:
    """The entries of the cache file `file` if it is one of marlet `version` for the mode
    whose key is `mode_key`, unchanged since it was written; None otherwise."""
    data = read_bounded(file)
    if data is None or not data.startswith(MAGIC):
        return None
    from zlib import crc32

    body = memoryview(data)[HEADER:]
    if crc32(body) != int.from_bytes(data[len(MAGIC):HEADER], "little"):
        return None
    try:
        loaded = marshal.loads(body)
    except (ValueError, EOFError, TypeError, MemoryError, RecursionError):
        return None
    if type(loaded) is not tuple or len(loaded) != 10:
        return None
    file_version, key, order, names, sizes, mtimes, states, digests, failures, walk = loaded
    if (file_version != version or key != mode_key or order != sys.byteorder
            or type(names) is not str or type(failures) is not dict
            or not all(type(column) is bytes for column in (sizes, mtimes, states, digests))):
        return None
    count = names.count("\0") + 1 if names else 0
    if (len(sizes) != 8 * count or len(mtimes) != 8 * count or len(states) != count
            or len(digests) != 32 * count):
        return None
    return Table(names, count, memoryview(sizes).cast("q"), memoryview(mtimes).cast("q"),
                 states, digests, failures, walk if well_formed(walk) else None)


def _ints(value: object, count: int) -> bool:
    return type(value) is tuple and len(value) == count and all(
        type(item) is int for item in value)


def well_formed(walk: object) -> bool:
    """Whether `walk` is what sources.Selection.walk notes (see sources.Walked)."""
    if type(walk) is not tuple or len(walk) != 3 or type(walk[1]) is not tuple \
            or type(walk[2]) is not tuple or type(walk[0]) is not tuple:
        return False
    for above in walk[1]:
        if type(above) is not tuple or len(above) != 3 or type(above[0]) is not str \
                or not _ints(above[1], 4) or not (above[2] is None or _ints(above[2], 5)):
            return False
    records = walk[2]
    if not all(type(record) is tuple and len(record) == 10 for record in records):
        return False
    if not records:
        return True
    # Column by column: a walk of a large tree has a record for each of its folders.
    (folders, statuses, names, noted, noted_keys, below, said, gitignore, configuration,
     expected) = zip(*records)
    if ({type(each) for each in folders + names + below} != {str}
            or {type(each) for each in noted} != {int}
            or {type(each) for each in gitignore + configuration} - {bool}
            or {type(each) for each in statuses} != {tuple}
            or {len(each) for each in statuses} != {4}
            or {type(item) for each in statuses for item in each} != {int}
            or {type(each) for each in noted_keys + said} != {tuple}
            or not all(type(each) is str for told in said for each in told)
            or {type(each) for each in expected} != {bytes}):
        return False
    for record in records:
        if record[9] and len(record[9]) != 16 * (
                (record[2].count("\0") + 1 if record[2] else 0) - record[3]):
            return False
        if record[3] and (len(record[4]) != record[3] or record[2].count("\0") + 1 < record[3]
                          or not all(_ints(each, 5) for each in record[4])):
            return False
        if not record[3] and record[4]:
            return False
    return True


def read_entries(file: str, version: str, mode_key: str) -> dict[str, Entry] | None:
    """The entries of a cache file (see read_table) by absolute path, damaged ones left out."""
    table = read_table(file, version, mode_key)
    if table is None:
        return None
    entries = {}
    for name, i in table.index.items():
        entry = table.entry(i)
        if entry is not None:
            entries[name] = entry
    return entries


def write_entries(file: str, version: str, mode_key: str, entries: dict[str, Entry],
                  walk: Walked | None = None) -> None:
    """Replaces the cache file `file` with one that holds `entries` (and `walk`), in one
    rename (OSError when it cannot be written; nothing is left behind). A path that holds a
    NUL is left out: the paths are kept NUL-separated."""
    from array import array
    from zlib import crc32

    from marlet.files import _create_beside, _remove

    names = [name for name in entries if "\0" not in name]
    kept = [entries[name] for name in names]
    failures = {i: (entry.failure, entry.python) for i, entry in enumerate(kept)
                if entry.failure}
    body = marshal.dumps((
        version, mode_key, sys.byteorder, "\0".join(names),
        array("q", [entry.size for entry in kept]).tobytes(),
        array("q", [entry.mtime_ns for entry in kept]).tobytes(),
        bytes(FAILING if entry.failure else FORMATTED if entry.formatted else CHANGING
              for entry in kept),
        b"".join(entry.digest for entry in kept), failures, walk))
    os.makedirs(os.path.dirname(file), exist_ok=True)
    fd, temporary = _create_beside(file, ".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(MAGIC + crc32(body).to_bytes(4, "little") + body)
        os.replace(temporary, file)
    except BaseException:
        _remove(temporary)
        raise


def expecting(walk: Walked | None, entries: dict[str, Entry]) -> Walked | None:
    """`walk` with what `entries` tell of its files: for each folder, the size and time of
    each of its files that an entry has as formatted (-1 for the others), nothing for a folder
    without any."""
    if walk is None:
        return None
    from array import array

    sep = os.sep
    records = []
    for record in walk[2]:
        names = record[2].split("\0")[record[3]:] if record[2] else []
        folder = record[0] if record[0] != sep else ""
        expected: list[int] = []
        for name in names:
            entry = entries.get(folder + sep + name)
            if entry is not None and entry.formatted and not entry.failure:
                expected += (entry.size, entry.mtime_ns)
            else:
                expected += (-1, -1)
        packed = array("q", expected).tobytes() if any(
            each != -1 for each in expected) else b""
        records.append(record if record[9] == packed else record[:9] + (packed,))
    return (walk[0], walk[1], tuple(records))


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
    """The entries of one cache file (that of marlet `version` for the mode whose key is
    `mode_key`), and the ones a run adds."""

    def __init__(self, file: str, version: str, mode_key: str) -> None:
        self.file, self.version, self.mode_key = file, version, mode_key
        self.added: dict[str, Entry] = {}
        self.seen: set[str] = set()  # files this run found, so known to exist
        self.table = read_table(file, version, mode_key) or EMPTY
        self.walk = self.table.walk  # what the cache file is to keep of the last walk
        # The files that the walk found as the table has them, formatted, folder by folder.
        self.answered: list[Elided] = []

    @classmethod
    def for_mode(cls, version: str, mode: Mode, root: str | os.PathLike[str]) -> Cache:
        """The cache of this marlet version for `mode` and the project at `root`."""
        mode_key = mode.get_cache_key()
        name = f"cache.{version}.{mode_key}.{project_tag(root)}.bin"
        return cls(os.path.join(folder(), name), version, mode_key)

    def lookup(self, absolute: str, info: os.stat_result | None) -> tuple[str, Entry | None]:
        """("same", entry) when the file's size and time (`info`, from stat) are those kept;
        ("maybe", entry) when only its contents can tell; ("no", None) when it is not known.
        """
        self.seen.add(absolute)
        i = self.table.find(absolute)
        if info is None or i is None:
            return "no", None
        known = self.table.entry(i)
        if known is None or (known.failure and known.python != PYTHON):
            return "no", None
        if info.st_size == known.size:
            return ("same" if info.st_mtime_ns == known.mtime_ns else "maybe"), known
        return "no", None

    def add(self, path: str, entry: Entry) -> None:
        self.added[key(path)] = entry

    def write(self) -> None:
        """Keeps what this run added, without the entries of files that are gone (and damaged
        ones), in one atomic replace; nothing is written when neither changes anything. A
        failure is not an error."""
        seen, added, table = self.seen, self.added, self.table
        walked = self.walk == table.walk
        if walked and not added and table.all_found(seen, sum(
                elided.count for elided in self.answered)):
            return  # every entry is of a file this run found
        if self.answered:  # a rewrite keeps their entries: their files exist
            seen = set(seen)
            for elided in self.answered:
                seen.update(elided.absolutes())
        exists = os.path.exists
        entries = {}
        for name, i in table.index.items():
            if name not in added and (name in seen or exists(name)):
                entry = table.entry(i)
                if entry is not None:
                    entries[name] = entry
        if walked and not added and len(entries) == len(table.names):
            return
        entries.update(added)
        try:
            write_entries(self.file, self.version, self.mode_key, entries,
                          expecting(self.walk, entries))
        except OSError:
            pass  # a cache that cannot be written costs time, never a result


class RunCache:
    """The caches that one run uses, one for each mode its files are formatted in: which
    files need to be read, what is known of those, and what the run found."""

    def __init__(self, version: str, root: str | os.PathLike[str]) -> None:
        self.version = version
        self.root = root
        self._caches: dict[Mode, Cache] = {}
        self._known: dict[str, tuple[bytes, bool, str]] = {}  # file -> hash, state, failure
        self._of_path: dict[str, Cache] = {}  # file -> the cache that takes its outcome

    def of_mode(self, mode: Mode) -> Cache:
        """The cache of the files formatted in `mode`."""
        return self._cache(mode)

    def _cache(self, mode: Mode) -> Cache:
        cache = self._caches.get(mode)
        if cache is None:
            cache = self._caches[mode] = Cache.for_mode(self.version, mode, self.root)
        return cache

    def filter(self, candidates: list[Found], mode_for: Callable[[str], Mode], check: bool,
               listed: bool = False, groups: list[tuple[int, int]] | None = None,
               elided: list[Elided] = (), walked: Cache | None = None,  # type: ignore
               ) -> tuple[list[Found], list[tuple[str, bool, str]], int]:
        """The files that have to be read; (file, formatted, failure) for those whose size and
        time the cache knows: formatted, failing (`failure` says why), or (with `check`) that
        a run would change, where the formatted ones are only counted unless `listed`; and that
        count. The files of one folder have one mode (their configuration is
        found from the folder), so `mode_for` is asked once per folder: once per group of
        `groups` (where each folder's files start and end among the candidates) when given.
        The files `elided` (that the walk found as the cache `walked` has them, formatted) are
        counted as formatted when their folder's mode is still that cache's, and looked up as
        the candidates are otherwise."""
        kept, skipped = [], []
        formatted = 0
        for each in elided:
            cache = self._cache(mode_for(each.path))
            if cache is walked and not listed:
                cache.answered.append(each)
                formatted += each.count
            else:
                if groups is not None:
                    groups = groups + [(len(candidates), len(candidates) + each.count)]
                candidates = candidates + each.founds()
        known_of, of_path = self._known, self._of_path
        sep = os.sep
        if groups is None:
            groups, start, last_folder = [], 0, None
            for n, found in enumerate(candidates):
                absolute = found.absolute
                folder = absolute[:absolute.rfind(sep)]
                if folder != last_folder:
                    if n:
                        groups.append((start, n))
                    start, last_folder = n, folder
            if candidates:
                groups.append((start, len(candidates)))
        absolute_of, info_of = itemgetter(1), itemgetter(2)
        for start, end in groups:
            group = candidates[start:end]
            cache = self._cache(mode_for(group[0].path))
            table = cache.table
            sizes, mtimes, states = table.sizes, table.mtimes, table.states
            absolutes = list(map(absolute_of, group))
            cache.seen.update(absolutes)
            for found, i, info in zip(group, map(table.find, absolutes), map(info_of, group)):
                if i is None or info is None:
                    kept.append(found)
                    of_path[found.path] = cache
                    continue
                # The common case first: a formatted file whose size and time are those kept.
                if states[i] == FORMATTED and mtimes[i] == info.st_mtime_ns \
                        and sizes[i] == info.st_size:
                    if listed:
                        skipped.append((found.path, True, ""))
                    else:
                        formatted += 1
                    continue
                entry = table.entry(i)
                if entry is not None and entry.size == info.st_size and not (
                        entry.failure and entry.python != PYTHON):
                    if entry.mtime_ns == info.st_mtime_ns and (check or entry.failure):
                        skipped.append((found.path, False, entry.failure))
                        continue
                    known_of[found.path] = (entry.digest, entry.formatted, entry.failure)
                kept.append(found)
                of_path[found.path] = cache
        return kept, skipped, formatted

    def known(self, path: str) -> tuple[bytes, bool, str] | None:
        """What the cache knows of `path` when its time has changed: its hash, whether that
        text is formatted, and why it cannot be formatted if it cannot."""
        return self._known.get(path)

    def add(self, path: str, entry: Entry | None) -> None:
        """Keeps what a run found of the file at `path`, if anything."""
        cache = self._of_path.get(path)
        if entry is not None and cache is not None:
            cache.add(path, entry)

    def write(self) -> None:
        for cache in self._caches.values():
            cache.write()
