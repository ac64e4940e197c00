"""The cache of files known to be formatted, so that a repeat run skips them.

One JSON file per marlet version and per set of options that change the output, in the
user's cache folder (MARLET_CACHE_DIR, else $XDG_CACHE_HOME/marlet, else ~/.cache/marlet). For
each file that a run left unchanged or wrote, or found that it would change, it keeps the
size, the modification time and a hash of the contents: a file whose size and time match is
skipped without being read, one whose time differs but whose contents hash the same is
skipped once read. The file is replaced in one rename, so concurrent runs never leave it torn
(the last one wins); one that cannot be read is ignored and written anew.
"""

from __future__ import annotations

import json
import os
from pathlib import Path

# An entry: size, modification time in nanoseconds, SHA-256 of the contents, and whether the
# file is formatted (True) or a run would change it (False, as --check found).
Entry = tuple[int, int, str, bool]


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
    if type(value) is not list or len(value) != 4:
        return None
    size, mtime, hash_, formatted = value
    if type(size) is not int or type(mtime) is not int or type(hash_) is not str:
        return None
    return size, mtime, hash_, formatted is True


class Cache:
    """The entries of one cache file, and the ones a run adds."""

    def __init__(self, file: Path) -> None:
        self.file = file
        self.entries: dict[str, object] = {}
        self.added: dict[str, Entry] = {}
        try:
            loaded = json.loads(file.read_text(encoding="utf-8"))
            if isinstance(loaded, dict):
                self.entries = loaded  # each entry is checked when it is looked up
        except (OSError, ValueError):
            pass  # none yet, or unreadable: written anew at the end

    @classmethod
    def for_options(cls, version: str, options: dict[str, bool]) -> Cache:
        """The cache of this marlet version for these output options (name: whether on)."""
        flavour = "+".join(sorted(name for name, on in options.items() if on)) or "default"
        return cls(folder() / f"cache.{version}.{flavour}.json")

    def lookup(self, absolute: str, info: os.stat_result | None) -> tuple[str, Entry | None]:
        """("same", entry) when the file's size and time (`info`, from stat) are those kept;
        ("maybe", entry) when only its contents can tell; ("no", None) when it is not known.
        """
        known = entry_of(self.entries.get(absolute))
        if info is None or known is None:
            return "no", None
        if (info.st_size, info.st_mtime_ns) == known[:2]:
            return "same", known
        return ("maybe", known) if info.st_size == known[0] else ("no", None)

    def add(self, path: str, entry: Entry) -> None:
        self.added[key(path)] = entry

    def write(self) -> None:
        """Keeps what this run added, in one atomic replace; a failure is not an error."""
        if not self.added:
            return
        try:
            self.file.parent.mkdir(parents=True, exist_ok=True)
            entries = {name: entry for name, entry in self.entries.items()
                       if entry_of(entry) is not None}
            entries.update(self.added)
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
