"""Which files to format: the paths given, the files found under folders, and what is skipped.

Paths are matched as Black matches them: include, exclude, extend-exclude and force-exclude are
regular expressions searched in the path relative to the project root, with a leading "/" and,
for folders, a trailing "/". Files and folders that the project's .gitignore files exclude
are skipped when found in a folder. With force-exclude, every exclusion applies to the paths
named on the command line too, which is how editors and pre-commit call formatters.
"""

from __future__ import annotations

import errno
import os
import re
import stat
import time
from itertools import repeat
from operator import attrgetter
from stat import S_ISDIR, S_ISREG

from marlet.files import kind_of

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Iterable, NamedTuple, Sequence

    from marlet.files import AnyPath
    from marlet.gitignore import GitIgnore

    # The include pattern, and each exclusion with its option's name.
    Rules = tuple[re.Pattern[str], list[tuple[str, re.Pattern[str]]]]
    # What a walk saw of one folder: its path, the status of the folder (inode, device,
    # modification and change times), its ignore and configuration files (NOTED, sorted) and
    # then its files to format ("\0"-separated), how many of those names are the former, their
    # status (inode, device, size, modification and change times), the folders to descend
    # into ("\0"-separated), what the walk said of the names it skipped, whether it holds a
    # .gitignore and a configuration file, and what the cache expects of its files: the size
    # and modification time of each (native 64-bit integers; -1 where it expects nothing),
    # or nothing.
    Record = tuple[str, tuple[int, int, int, int], str, int, tuple[tuple[int, ...], ...], str,
                   tuple[str, ...], bool, bool, bytes]
    # A walk: its key (Selection.walk_key), the folders above its top up to the root, each
    # with its status and that of its .gitignore (None: none), and the records of its folders.
    Walked = tuple[tuple[Any, ...], tuple[tuple[str, tuple[int, ...], Any], ...],
                   tuple[Record, ...]]
else:
    from marlet._tuple import NamedTuple

# Folders never searched (they may still be named on the command line).
SKIPPED_FOLDERS = frozenset(
    {".git", ".hg", ".venv", "venv", "__pycache__", "build", "dist", ".tox", ".nox",
     "node_modules", ".mypy_cache", ".ruff_cache", ".pytest_cache"}
)
DEFAULT_INCLUDE = r"\.(py|pyi|ipynb)$"
DEFAULT_SUFFIXES = (".py", ".pyi", ".ipynb")  # what DEFAULT_INCLUDE matches
# The names that a folder walk notes: an ignore file, and the configuration files that give a
# folder settings of its own (the listing tells their presence without a stat of each).
NOTED = frozenset({".gitignore", "pyproject.toml", "ruff.toml", ".ruff.toml"})
by_name = attrgetter("name")
# When the process started: a folder or file changed less than two seconds before may share
# its time stamps with a change still to come, so a walk does not keep what it saw of it.
STARTED_NS = time.time_ns()
# The integers that _native.stat_folders gives for each path, and its verdicts of a file: as
# expected, another regular file, anything else.
FIELDS = 7
SAME, DIFFERS, NOT_FILE = 0, 1, 2


class Stat(NamedTuple):
    """The fields of os.stat_result that marlet reads, as an lstat in a batch tells them."""

    st_mode: int
    st_ino: int
    st_dev: int
    st_nlink: int
    st_size: int
    st_mtime_ns: int


def folder_status(stats: Sequence[int], at: int) -> tuple[int, ...] | None:
    """The status of a folder as a Record keeps it, from the fields at `at` of `stats`;
    None when the path is not a folder (or cannot be looked at)."""
    if stats[at] < 0 or not S_ISDIR(stats[at]):
        return None
    return (stats[at + 1], stats[at + 2], stats[at + 5], stats[at + 6])


def file_status(stats: Sequence[int], at: int, absent: bool) -> tuple[int, ...] | bool | None:
    """The status of a regular file as a Record keeps it, from the fields at `at` of
    `stats`; with `absent`, None when there is no such file; False for anything else."""
    mode = stats[at]
    if mode < 0 or not S_ISREG(mode):
        return None if absent and mode == -errno.ENOENT else False
    return (stats[at + 1], stats[at + 2], stats[at + 4], stats[at + 5], stats[at + 6])


def stat_threads(paths: int) -> int:
    """The threads for a batch of lstat of `paths` paths: one per core this process may run
    on, at most eight, and none more than one per 256 paths."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return max(1, min(cores, 8, paths // 256))


def _name_checks(checks: list[Any]) -> tuple[Any, tuple[str, ...], tuple[str, ...], Any]:
    """What tells what any of `checks` (gitignore.Segments, or functions of a name) tells:
    names, endings, starts, and a function of a name for the rest (None when there is none),
    so that a folder walk tells most names without a call."""
    if not checks:
        return (), (), (), None
    from marlet.gitignore import Segments

    if not all(type(check) is Segments for check in checks):
        return (), (), (), lambda name: any(check(name) for check in checks)
    merged = checks[0] if len(checks) == 1 else Segments.merged(checks)
    return merged.names, merged.ends, merged.starts, merged.others()


def _any_of(checks: list[Any]) -> Any:
    """One function of a name that tells what any of `checks` tells; None for none."""
    if len(checks) < 2:
        return checks[0] if checks else None
    return lambda name: any(check(name) for check in checks)


class Elided:
    """The files of a recalled folder that a batch of lstat found as the cache expects them
    (formatted, unchanged since): counted, not made into a Found each (see Selection.walk)."""

    __slots__ = ("absolute", "at", "count", "first", "last", "prefix", "record", "selection",
                 "verdicts")

    def __init__(self, selection: Selection, first: int, last: int, prefix: str, absolute: str,
                 record: Record, at: int, verdicts: int, count: int) -> None:
        self.selection, self.first, self.last = selection, first, last  # its Found in the walk
        self.prefix, self.absolute, self.record = prefix, absolute, record
        self.at, self.verdicts, self.count = at, verdicts, count  # where its files are told

    @property
    def path(self) -> str:
        """The path of one of its files: the folder's mode is that of each."""
        record = self.record
        names = record[2]
        start = 0
        for _ in range(record[3]):  # after the ignore and configuration files
            start = names.index("\0", start) + 1
        end = names.find("\0", start)
        return self.prefix + names[start:] if end < 0 else self.prefix + names[start:end]

    def founds(self, every: bool = False) -> list[Found]:
        """Its files (with `every`, the folder's other files too, in order)."""
        return self.selection._founds(self.prefix, self.absolute, self.record, self.at,
                                      None if every else self.verdicts)

    def absolutes(self) -> list[str]:
        """The absolute paths of its files."""
        return [found.absolute for found in self.founds()]


class Found(NamedTuple):
    """A file to format: its path as the user sees it, its absolute path, and what stat
    told of it when it was found (None when it could not be told; the read will say)."""

    path: str
    absolute: str
    info: os.stat_result | None


def as_path(text: str) -> str:
    """The path `text` as pathlib writes it (no "." parts, no repeated or trailing
    separators, "." for nothing), which is how messages name the paths given; without
    importing pathlib, which would cost a run of one small file a sixth of its time."""
    if os.name != "posix":
        from pathlib import Path

        return str(Path(text))
    lead = "//" if text.startswith("//") and not text.startswith("///") else (
        "/" if text.startswith("/") else "")
    parts = [part for part in text.split("/") if part and part != "."]
    return lead + "/".join(parts) if lead or parts else "."


def common_folder(paths: Iterable[AnyPath]) -> str:
    """The deepest folder that holds all of `paths` (folders themselves, files by their
    folder), links resolved; the working folder when there are no paths."""
    # Each distinct folder is resolved once: a hook names every file of a commit.
    named = [os.fspath(path) for path in paths]
    folders = {path if os.path.isdir(path) else os.path.dirname(path) for path in named}
    resolved = [os.path.realpath(folder or ".") for folder in folders] or [os.getcwd()]
    return os.path.commonpath(resolved)


def project_root(common: AnyPath) -> str:
    """The nearest folder at or above `common` (the paths' common folder) that holds .git,
    .hg or pyproject.toml; `common` itself when there is none."""
    folder = common = os.fspath(common)
    while True:
        if any(os.path.exists(os.path.join(folder, marker))
               for marker in (".git", ".hg", "pyproject.toml")):
            return folder
        parent = os.path.dirname(folder)
        if parent == folder:
            return common
        folder = parent


def read_gitignore(folder: str) -> GitIgnore | None:
    try:
        with open(os.path.join(folder, ".gitignore"), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    from marlet.gitignore import GitIgnore  # only where there is a .gitignore to match

    return GitIgnore(lines)


class Selection:
    """The rules that pick files; `say` is told about every path skipped, and why."""

    def __init__(self, root: AnyPath, include: re.Pattern[str] | str,
                 exclude: re.Pattern[str] | None = None,
                 extend_exclude: re.Pattern[str] | None = None,
                 force_exclude: re.Pattern[str] | None = None, forced: bool = False,
                 say: Callable[[str], None] = lambda message: None) -> None:
        self.root = os.fspath(root)
        self._include = include  # compiled when first asked for
        # The default include, as the file name's ending: it is asked for every file found.
        self._suffixes = DEFAULT_SUFFIXES if (
            include if isinstance(include, str) else include.pattern) == DEFAULT_INCLUDE else None
        self.forced = forced  # exclusions apply to the paths named on the command line too
        self.say = say
        self._patterns = [(option, pattern) for option, pattern in (
            ("--exclude", exclude), ("--extend-exclude", extend_exclude),
            ("--force-exclude", force_exclude)) if pattern is not None]
        self._gitignores: dict[str, GitIgnore | None] = {}
        # Each folder that a walk listed: whether it holds a configuration file (NOTED).
        self.listed: dict[str, bool] = {}
        self._chains: dict[str, list[tuple[str, GitIgnore]]] = {}
        # The include pattern and the exclusions of each folder, where they differ from one
        # folder to another (each folder's closest settings); None: the ones above, everywhere.
        self.rules_of: Callable[[str], Rules] | None = None
        # With `remember`, a walk notes what it saw in `found` (see walk()), and trusts what
        # an earlier walk saw (`recalled`) where nothing has changed since.
        self.remember = False
        self.recalled: Walked | None = None
        self.found: Walked | None = None
        self._stats: Any = memoryview(b"").cast("q")  # what one batch of lstat told
        self._verdicts = b""  # and how the files it compared stand (see _native.stat_folders)
        # With `elide` (and `remember`), the files of a recalled folder that are as the cache
        # expects them are not added to what a walk finds, only noted here; files() adds them
        # where a file may be reached by two names.
        self.elide = False
        self.elided: list[Elided] = []
        # The files of the last walk, folder by folder: where each folder's start and end in
        # what files() gives (None when that is not the walk's list as it is).
        self.groups: list[tuple[int, int]] | None = None

    def rules(self, folder: str) -> Rules:
        """The include pattern and the exclusions for what is found in `folder` (absolute)."""
        if self.rules_of is None:
            return self.include, self._patterns
        return self.rules_of(folder)

    def exclusions(self, folder: str) -> list[tuple[str, re.Pattern[str]]]:
        """The exclusions of rules(folder), without compiling the include pattern."""
        if self.rules_of is None:
            return self._patterns
        return self.rules_of(folder)[1]

    @classmethod
    def from_settings(cls, root: AnyPath, *, include: str | None, exclude: str | None,
                      extend_exclude: str | None, force_exclude: str | None, forced: bool,
                      say: Callable[[str], None]) -> Selection:
        """The selection that the settings' patterns (None where not set) describe."""
        def pattern(text: str | None) -> re.Pattern[str] | None:
            return re.compile(text) if text else None

        return cls(root, include or DEFAULT_INCLUDE,
                   exclude=pattern(exclude), extend_exclude=pattern(extend_exclude),
                   force_exclude=pattern(force_exclude), forced=forced, say=say)

    @property
    def include(self) -> re.Pattern[str]:
        if isinstance(self._include, str):
            self._include = re.compile(self._include)
        return self._include

    # Paths are handled as strings here: a folder walk asks these for every file it finds.

    def shown(self, path: AnyPath, is_dir: bool) -> str:
        absolute = os.path.abspath(path)
        root = str(self.root)
        if absolute.startswith(root.rstrip(os.sep) + os.sep):
            relative = absolute[len(root.rstrip(os.sep)) + 1:]
        else:
            relative = absolute.lstrip(os.sep)
        return "/" + relative.replace(os.sep, "/") + ("/" if is_dir else "")

    def gitignore(self, folder: str) -> GitIgnore | None:
        if folder not in self._gitignores:
            self._gitignores[folder] = read_gitignore(folder)
        return self._gitignores[folder]

    def gitignores_above(self, folder: str) -> list[tuple[str, GitIgnore]]:
        """The .gitignore files of the project that apply in `folder` (absolute, inside the
        root): those of the root and of every folder down to `folder` itself."""
        chain = self._chains.get(folder)
        if chain is None:
            root = str(self.root)
            parent = os.path.dirname(folder)
            chain = [] if folder == root or parent == folder else list(
                self.gitignores_above(parent))
            patterns = self.gitignore(folder)
            if patterns is not None:
                chain.append((folder, patterns))
            self._chains[folder] = chain
        return chain

    def ignored_by_git(self, absolute: str, is_dir: bool,
                       chain: list[tuple[str, GitIgnore]] | None = None) -> bool:
        """True when a .gitignore of the project, at the root or in a folder on the way down
        to `absolute`, excludes it; `chain` is gitignores_above() of its folder, if known."""
        if chain is None:
            root = str(self.root).rstrip(os.sep)
            if not absolute.startswith(root + os.sep):
                return False
            chain = self.gitignores_above(os.path.dirname(absolute))
        for folder, patterns in chain:
            rest = absolute[len(folder.rstrip(os.sep)) + 1:].replace(os.sep, "/")
            if patterns.match_file(rest + ("/" if is_dir else "")):
                return True
        return False

    def excluded(self, path: AnyPath, is_dir: bool) -> str | None:
        """Why `path` is excluded, or None."""
        absolute = os.path.abspath(path)
        return self._excluded(os.path.basename(os.fspath(path)), self.shown(path, is_dir),
                              absolute, is_dir,
                              patterns=self.exclusions(os.path.dirname(absolute)))

    def _excluded(self, name: str, shown: str, absolute: str, is_dir: bool,
                  chain: list[tuple[str, GitIgnore]] | None = None,
                  patterns: list[tuple[str, re.Pattern[str]]] | None = None) -> str | None:
        if is_dir and name in SKIPPED_FOLDERS:
            return "is a folder that is never searched"
        reason = self._matching(shown, patterns)
        if reason is None and self.ignored_by_git(absolute, is_dir, chain):
            return "matches a .gitignore file"
        return reason

    def _matching(self, shown: str,
                  patterns: list[tuple[str, re.Pattern[str]]] | None = None) -> str | None:
        """Which of the exclude options (`patterns`, else the selection's) matches `shown`,
        if one does."""
        for option, pattern in self._patterns if patterns is None else patterns:
            if pattern.search(shown):
                return f"matches {option}"
        return None

    def named(self, path: AnyPath) -> bool:
        """Whether a path named on the command line (or standard input's name) is formatted."""
        if not self.forced:
            return True
        absolute = folder = os.path.abspath(path)
        folders: list[str] = []  # the folders between the project root and the path
        while True:
            parent = os.path.dirname(folder)
            if parent == folder:  # the root is not above the path
                folders = []
                break
            if parent == self.root:
                break
            folders.append(parent)
            folder = parent
        for candidate, is_dir in [*((f, True) for f in reversed(folders)),
                                  (absolute, os.path.isdir(path))]:
            reason = self.excluded(candidate, is_dir)
            if reason:
                self.say(f"{path} ignored: {reason}")
                return False
        return True

    def walk_key(self, top: AnyPath, roots: list[str]) -> tuple[Any, ...]:
        """What the outcome of a walk of `top` depends on besides the files themselves: the
        folders, and the patterns of the settings where the walk starts."""
        include = self._include if isinstance(self._include, str) else self._include.pattern
        return (os.path.abspath(top), str(self.root), tuple(roots), include,
                tuple((option, pattern.pattern) for option, pattern in self._patterns))

    def _recalled_stats(self, key: tuple[Any, ...]
                        ) -> dict[str, tuple[Record, int, int, int, int]]:
        """The folders of the walk recalled (when it is one of `key`), each with its record,
        where the status of the folder and of its names starts in `self._stats`, where the
        verdicts of its files start in `self._verdicts`, how many files it has and the worst
        of their verdicts, all told in one batch (which, with `elide`, compares the files with
        what the cache expects); none when anything above the walk's top has changed."""
        recalled = self.recalled
        if recalled is None or recalled[0] != key:
            return {}
        _, above, records = recalled
        from marlet import _native

        elide = self.elide
        pairs: list[tuple[str, str, int, bytes]] = [
            (folder, ".gitignore", 1, b"") for folder, _, _ in above]
        pairs += [(record[0], record[2], record[3], record[9] if elide else b"")
                  for record in records]
        counts = [record[2].count("\0") + 1 if record[2] else 0 for record in records]
        fields, worst, self._verdicts = _native.stat_folders(
            pairs, stat_threads(len(pairs) + sum(counts)), compare=True)
        stats = self._stats = memoryview(fields).cast("q")
        at = 0
        for folder, folder_key, gitignore_key in above:
            if folder_key != folder_status(stats, at) or gitignore_key != file_status(
                    stats, at + FIELDS, True):
                return {}
            at += 2 * FIELDS
        found = {}
        verdicts = 0
        for record, count, worst_of in zip(records, counts, worst[len(above):]):
            files = count - record[3]
            found[record[0]] = (record, at, verdicts, files, worst_of)
            at += FIELDS * (1 + count)
            verdicts += files
        return found

    def _founds(self, prefix: str, absolute: str, record: Record, at: int,
                verdicts: int | None) -> list[Found]:
        """The files of the recalled folder of `record`, told at `at` of `self._stats`; with
        `verdicts` (where the folder's start in `self._verdicts`), only those found as the
        cache expects them."""
        stats, new = self._stats, tuple.__new__
        names = record[2].split("\0")[record[3]:] if record[2] else []
        told = self._verdicts
        founds = []
        for k, name in enumerate(names):
            if verdicts is not None and told[verdicts + k]:
                continue
            i = at + FIELDS * k
            founds.append(new(Found, (prefix + name, absolute + name, new(Stat, (
                stats[i], stats[i + 1], stats[i + 2], stats[i + 3], stats[i + 4],
                stats[i + 5])))))
        return founds

    def expand(self, out: list[Found]) -> None:
        """Adds to `out` (what the walks found) the files that they only noted (`elided`),
        each in its place."""
        for elided in reversed(self.elided):
            out[elided.first:elided.last] = elided.founds(every=True)
        self.elided = []

    def walk(self, top: AnyPath, roots: list[str], out: list[Found]) -> bool:
        """Adds to `out` the files to format under the folder `top`, sorted by name, each
        folder's files before those of its subfolders; a symbolic link found there is
        formatted only if its target lies inside one of the folders `roots` (absolute,
        resolved). Links to folders are not followed. Each folder listed is noted in
        `listed`. True when a file added may be reached by another name too (a symbolic
        link, or a file with other hard links).

        With `recalled` set (what an earlier walk found, from the cache), a folder whose
        status, and that of its ignore and configuration files, is what that walk saw, and
        whose folders above were trusted, is not listed again: its files are those it had,
        each looked at anew (one lstat, in a batch). `found` is then what this walk saw,
        for the cache, or None when it cannot be kept."""
        # One stat per file, and paths handled as strings: this runs for every file of a
        # tree, and a repeat run that the cache answers spends most of its time here.
        sep = os.sep
        name = os.fspath(top)
        prefix = "" if name == "." else name.rstrip(sep) + sep
        absolute = top_absolute = os.path.abspath(name).rstrip(sep) + sep
        root = str(self.root).rstrip(sep) + sep
        listed = self.listed
        linked = False
        add, new = out.append, tuple.__new__
        remember = self.remember and os.name == "posix"
        key = self.walk_key(top, roots) if remember else None
        recalled = self._recalled_stats(key) if remember else {}
        stats, verdicts = self._stats, self._verdicts
        elide, elided = remember and self.elide, self.elided
        records: dict[str, Record] = {}
        groups = self.groups = []
        # The first listing may start no earlier than this: what changed later than two
        # seconds before it may share a time stamp with a change still to come.
        recent = STARTED_NS - 2_000_000_000
        pending = [(prefix, absolute, self.shown(top, True), True)]
        while pending:
            prefix, absolute, shown, trusted = pending.pop()
            folder = absolute.rstrip(sep) or sep
            known = recalled.get(folder) if trusted else None
            if known is not None:
                record, at, told, count, worst = known
                if self._unchanged(record, at, worst):
                    records[folder] = record
                    listed[folder] = record[8]
                    if not record[7] and absolute.startswith(root):
                        self._gitignores.setdefault(folder, None)
                    for said in record[6]:
                        self.say(prefix + said)
                    at += FIELDS * (1 + record[3])
                    end = at + FIELDS * count
                    first = len(out)
                    if not count:
                        pass
                    elif elide and worst == SAME:
                        # Every file as the cache expects it: counted, no object made.
                        elided.append(Elided(self, first, first, prefix, absolute, record, at,
                                             told, count))
                    elif elide:
                        # Those that are not, each with its status; the rest counted.
                        names = record[2].split("\0")[record[3]:]
                        for k, name in enumerate(names):
                            if verdicts[told + k] != SAME:
                                i = at + FIELDS * k
                                linked = linked or stats[i + 3] > 1
                                add(new(Found, (prefix + name, absolute + name, new(Stat, (
                                    stats[i], stats[i + 1], stats[i + 2], stats[i + 3],
                                    stats[i + 4], stats[i + 5])))))
                        same = count - (len(out) - first)
                        if same:
                            elided.append(Elided(self, first, len(out), prefix, absolute,
                                                 record, at, told, same))
                    else:
                        # Column by column, without a call of Python's per file.
                        files = record[2].split("\0")[record[3]:]
                        nlinks = stats[at + 3:end:FIELDS]
                        linked = linked or max(nlinks) > 1
                        infos = map(new, repeat(Stat), zip(
                            stats[at:end:FIELDS], stats[at + 1:end:FIELDS],
                            stats[at + 2:end:FIELDS], nlinks, stats[at + 4:end:FIELDS],
                            stats[at + 5:end:FIELDS]))
                        out.extend(map(new, repeat(Found), zip(
                            map(prefix.__add__, files), map(absolute.__add__, files), infos)))
                    if len(out) > first:
                        groups.append((first, len(out)))
                    if record[5]:
                        pending.extend([(prefix + below + sep, absolute + below + sep,
                                         shown + below + "/", True)
                                        for below in reversed(record[5].split("\0"))])
                    continue
            keep = remember
            try:
                status = os.lstat(prefix or ".")
                folder_key = (status.st_ino, status.st_dev, status.st_mtime_ns,
                              status.st_ctime_ns)
                keep = keep and S_ISDIR(status.st_mode) and status.st_ctime_ns < recent
                with os.scandir(prefix or ".") as listing:
                    entries = list(listing)
            except OSError:
                continue  # a folder that cannot be listed holds nothing to format
            subfolders, others, noted = [], [], []
            has_gitignore = has_configuration = False
            for entry in entries:
                try:
                    if entry.is_symlink():
                        keep = False  # what it is can change without the folder changing
                    if entry.is_dir():
                        subfolders.append(entry)
                        continue
                except OSError:
                    keep = False
                others.append(entry)
                if entry.name in NOTED:
                    noted.append(entry.name)
                    if entry.name == ".gitignore":
                        has_gitignore = True
                    else:
                        has_configuration = True
            listed[folder] = has_configuration
            noted.sort()
            noted_keys: list[tuple[int, ...] | None] = []
            if keep:
                for each in noted:
                    try:
                        info = os.lstat(prefix + each)
                    except OSError:
                        keep = False
                        break
                    if not S_ISREG(info.st_mode) or info.st_ctime_ns >= recent:
                        keep = False
                    noted_keys.append((info.st_ino, info.st_dev, info.st_size,
                                       info.st_mtime_ns, info.st_ctime_ns))
            said: list[str] = []
            include, patterns = self.rules(folder)
            # The default include is a matter of suffixes, quicker told than searched for.
            suffixes = self._suffixes if include is self.include else (
                DEFAULT_SUFFIXES if include.pattern == DEFAULT_INCLUDE else None)
            if suffixes is not None:
                included = [entry for entry in others if entry.name.endswith(suffixes)]
            else:
                included = [entry for entry in others if include.search(shown + entry.name)]
            # What the .gitignore files that apply here (none outside the root; the listing
            # tells whether this folder has one) say of the names found here.
            file_checks: list[Any] = []
            folder_checks: list[Any] = []
            if absolute.startswith(root):
                if not has_gitignore:
                    self._gitignores.setdefault(folder, None)
                for where, patterns_of in self.gitignores_above(folder):
                    file_check, folder_check = patterns_of.checks_in(
                        absolute[len(where.rstrip(sep)) + 1:].replace(sep, "/"))
                    if file_check is not None:
                        file_checks.append(file_check)
                    if folder_check is not None:
                        folder_checks.append(folder_check)
            # Segments are told here without a call: names, then endings, then starts.
            names, ends, starts, ignored_file = _name_checks(file_checks)
            included.sort(key=by_name)
            kept_names = []
            for entry in included:
                name = entry.name
                if patterns or ignored_file is not None or name in names or (
                        ends and name.endswith(ends)) or (starts and name.startswith(starts)):
                    reason = self._matching(shown + name, patterns) if patterns else None
                    if reason is None and (name in names or (ends and name.endswith(ends)) or (
                            starts and name.startswith(starts)) or (
                            ignored_file is not None and ignored_file(name))):
                        reason = "matches a .gitignore file"
                    if reason:
                        said.append(f"{name} ignored: {reason}")
                        self.say(f"{prefix}{name} ignored: {reason}")
                        continue
                try:
                    info = entry.stat()
                    if not S_ISREG(info.st_mode) or entry.is_symlink():
                        keep = False
                        reason = self._not_to_read(info.st_mode, entry.is_symlink(),
                                                   absolute + name, roots)
                        if reason:
                            self.say(f"{prefix}{name} ignored: {reason}")
                            continue
                        linked = True
                    elif info.st_nlink > 1:
                        linked = True
                except FileNotFoundError:
                    keep = False
                    reason = "is a broken symbolic link" if entry.is_symlink() else "is gone"
                    self.say(f"{prefix}{name} ignored: {reason}")
                    continue
                except OSError as error:
                    keep = False
                    if error.errno != errno.ELOOP:
                        self.say(f"{prefix}{name} ignored: cannot be read: "
                                 f"{error.strerror or error}")
                        continue
                    info = None  # a link loop: reported as that file's failure
                kept_names.append(name)
                add(new(Found, (prefix + name, absolute + name, info)))
            if kept_names:
                groups.append((len(out) - len(kept_names), len(out)))
            ignored_folder = _any_of(folder_checks)
            below = []
            subfolders.sort(key=by_name)
            for entry in subfolders:
                name = entry.name
                reason = None
                if name in SKIPPED_FOLDERS:
                    reason = "is a folder that is never searched"
                else:
                    reason = self._matching(shown + name + "/", patterns) if patterns else None
                    if reason is None and ignored_folder is not None and ignored_folder(name):
                        reason = "matches a .gitignore file"
                if reason:
                    said.append(f"{name} ignored: {reason}")
                    self.say(f"{prefix}{name} ignored: {reason}")
                elif not entry.is_symlink():
                    below.append(name)
            # The folders below keep their records only while what rules them here stays.
            old = known[0] if known is not None else None
            still = old is not None and old[2].split("\0")[:old[3]] == noted and list(
                old[4]) == noted_keys and old[7] == has_gitignore and old[8] == has_configuration
            if keep:
                records[folder] = (folder, folder_key, "\0".join(noted + kept_names),
                                   len(noted), tuple(noted_keys), "\0".join(below),
                                   tuple(said), has_gitignore, has_configuration, b"")
            pending.extend([(prefix + name + sep, absolute + name + sep, shown + name + "/",
                             still) for name in reversed(below)])
        if remember:
            self.found = self._found(key, top_absolute, records, recent)
        return linked

    def _unchanged(self, record: Record, at: int, worst: int) -> bool:
        """Whether the status told at `at` of `self._stats` says that the folder of `record`
        and its ignore and configuration files are as the record has them, and `worst` (the
        worst verdict of its files) that these are still regular files."""
        stats = self._stats
        if worst == NOT_FILE or folder_status(stats, at) != record[1]:
            return False
        noted_keys = record[4]
        for i in range(record[3]):
            if file_status(stats, at + FIELDS * (1 + i), False) != noted_keys[i]:
                return False
        return True

    def _found(self, key: tuple[Any, ...], top: str, records: dict[str, Record],
               recent: int) -> Walked | None:
        """What a walk of `top` saw, for the cache: its key, the status of the folders above
        it up to the root with their .gitignore files, and the records of its folders."""
        sep = os.sep
        root = str(self.root).rstrip(sep)
        above = []
        folder = top.rstrip(sep) or sep
        if folder != root:
            if not folder.startswith(root + sep):
                return None
            while folder != root:
                folder = os.path.dirname(folder)
                try:
                    status = os.lstat(folder)
                except OSError:
                    return None
                if not S_ISDIR(status.st_mode) or status.st_ctime_ns >= recent:
                    return None
                try:
                    info: os.stat_result | None = os.lstat(os.path.join(folder, ".gitignore"))
                except FileNotFoundError:
                    info = None
                except OSError:
                    return None
                if info is not None and (not S_ISREG(info.st_mode) or info.st_ctime_ns >= recent):
                    return None
                above.append((folder, (status.st_ino, status.st_dev, status.st_mtime_ns,
                                       status.st_ctime_ns),
                              None if info is None else (info.st_ino, info.st_dev, info.st_size,
                                                         info.st_mtime_ns, info.st_ctime_ns)))
        return (key, tuple(above), tuple(records.values()))

    @staticmethod
    def _not_to_read(mode: int, link: bool, absolute: str, roots: list[str]) -> str | None:
        """Why a file found in a folder is skipped although its name is included: it is not
        a regular file, or a link to one outside the folders given; None when it is read."""
        if not stat.S_ISREG(mode):
            what = kind_of(mode)
            return f"is a symbolic link to {what}" if link else f"is {what}"
        if link:
            target = os.path.realpath(absolute)
            if not any(target == root or target.startswith(root.rstrip(os.sep) + os.sep)
                       for root in roots):
                return "is a symbolic link that points outside the folders given"
        return None

    def files(self, paths: Sequence[AnyPath]) -> list[Found]:
        """The files to format: files named (unless force-excluded) and files found in
        folders, each file once however many names (links) it is reached by."""
        roots = [os.path.realpath(path) for path in paths if os.path.isdir(path)]
        found: list[Found] = []
        # One folder whose files have no other names holds each file once.
        once = len(paths) == 1 and bool(roots)
        for path in paths:
            if os.path.isdir(path):
                if self.forced and not self.named(path):
                    continue
                if self.walk(path, roots, found):
                    once = False
            elif self.named(path):
                try:
                    info: os.stat_result | None = os.stat(path)
                except OSError:
                    info = None
                found.append(Found(os.fspath(path), os.path.abspath(path), info))
        if once:
            return found
        self.expand(found)
        self.groups = None
        seen: set[tuple[int, int]] = set()
        kept = []
        for each in found:
            info = each.info
            if info is not None:
                if (info.st_dev, info.st_ino) in seen:
                    self.say(f"{each.path} ignored: the same file is formatted under another "
                             f"name")
                    continue
                seen.add((info.st_dev, info.st_ino))
            kept.append(each)  # one without its stat is reported when it is read
        return kept
