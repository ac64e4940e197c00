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
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Iterator

from marlet.files import kind_of

if TYPE_CHECKING:
    import pathspec

# Folders never searched (they may still be named on the command line).
SKIPPED_FOLDERS = frozenset(
    {".git", ".hg", ".venv", "venv", "__pycache__", "build", "dist", ".tox", ".nox",
     "node_modules"}
)
DEFAULT_INCLUDE = r"\.(py|pyi|ipynb)$"


def common_folder(paths: list[Path]) -> Path:
    """The deepest folder that holds all of `paths` (folders themselves, files by their
    folder), links resolved; the working folder when there are no paths."""
    # Each distinct folder is resolved once: a hook names every file of a commit.
    folders = {p if p.is_dir() else p.parent for p in paths}
    resolved = [str(folder.resolve()) for folder in folders] or [str(Path.cwd())]
    return Path(os.path.commonpath(resolved))


def project_root(common: Path) -> Path:
    """The nearest folder at or above `common` (the paths' common folder) that holds .git,
    .hg or pyproject.toml; `common` itself when there is none."""
    for folder in (common, *common.parents):
        if any((folder / marker).exists() for marker in (".git", ".hg", "pyproject.toml")):
            return folder
    return common


def read_gitignore(folder: Path) -> pathspec.PathSpec | None:
    try:
        lines = (folder / ".gitignore").read_text(encoding="utf-8").splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    import pathspec  # only where there is a .gitignore to match

    return pathspec.GitIgnoreSpec.from_lines(lines)


class Selection:
    """The rules that pick files; `say` is told about every path skipped, and why."""

    def __init__(self, root: Path, include: re.Pattern[str],
                 exclude: re.Pattern[str] | None = None,
                 extend_exclude: re.Pattern[str] | None = None,
                 force_exclude: re.Pattern[str] | None = None, forced: bool = False,
                 say: Callable[[str], None] = lambda message: None) -> None:
        self.root = root
        self.include = include
        self.exclude = exclude
        self.extend_exclude = extend_exclude
        self.force_exclude = force_exclude
        self.forced = forced  # exclusions apply to the paths named on the command line too
        self.say = say
        self._gitignores: dict[str, pathspec.PathSpec | None] = {}
        self._chains: dict[str, list[tuple[str, pathspec.PathSpec]]] = {}

    # Paths are handled as strings here: a folder walk asks these for every file it finds.

    def shown(self, path: Path, is_dir: bool) -> str:
        absolute = os.path.abspath(path)
        root = str(self.root)
        if absolute.startswith(root.rstrip(os.sep) + os.sep):
            relative = absolute[len(root.rstrip(os.sep)) + 1:]
        else:
            relative = absolute.lstrip(os.sep)
        return "/" + relative.replace(os.sep, "/") + ("/" if is_dir else "")

    def gitignore(self, folder: str) -> pathspec.PathSpec | None:
        if folder not in self._gitignores:
            self._gitignores[folder] = read_gitignore(Path(folder))
        return self._gitignores[folder]

    def gitignores_above(self, folder: str) -> list[tuple[str, pathspec.PathSpec]]:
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

    def ignored_by_git(self, path: Path, is_dir: bool) -> bool:
        """True when a .gitignore of the project, at the root or in a folder on the way down
        to `path`, excludes it."""
        absolute = os.path.abspath(path)
        root = str(self.root).rstrip(os.sep)
        if not absolute.startswith(root + os.sep):
            return False
        for folder, patterns in self.gitignores_above(os.path.dirname(absolute)):
            rest = absolute[len(folder.rstrip(os.sep)) + 1:].replace(os.sep, "/")
            if patterns.match_file(rest + ("/" if is_dir else "")):
                return True
        return False

    def excluded(self, path: Path, is_dir: bool) -> str | None:
        """Why `path` is excluded, or None."""
        shown = self.shown(path, is_dir)
        if is_dir and path.name in SKIPPED_FOLDERS:
            return "is a folder that is never searched"
        for name, pattern in (("--exclude", self.exclude), ("--extend-exclude",
                              self.extend_exclude), ("--force-exclude", self.force_exclude)):
            if pattern is not None and pattern.search(shown):
                return f"matches {name}"
        if self.ignored_by_git(path, is_dir):
            return "matches a .gitignore file"
        return None

    def named(self, path: Path) -> bool:
        """Whether a path named on the command line (or standard input's name) is formatted."""
        if not self.forced:
            return True
        absolute = Path(os.path.abspath(path))
        folders: list[Path] = []  # the folders between the project root and the path
        for parent in absolute.parents:
            if parent == self.root:
                break
            folders.append(parent)
        else:
            folders = []
        for candidate, is_dir in [*((f, True) for f in reversed(folders)),
                                  (absolute, path.is_dir())]:
            reason = self.excluded(candidate, is_dir)
            if reason:
                self.say(f"{path} ignored: {reason}")
                return False
        return True

    def walk(self, top: Path, roots: list[Path]) -> Iterator[Path]:
        """The files to format under the folder `top`; a symbolic link found there is formatted
        only if its target lies inside one of the folders `roots`."""
        for folder, subfolders, names in os.walk(top):
            here = Path(folder)
            kept = []
            for name in sorted(subfolders):
                reason = self.excluded(here / name, True)
                if reason:
                    self.say(f"{here / name} ignored: {reason}")
                else:
                    kept.append(name)
            subfolders[:] = kept
            for name in sorted(names):
                path = here / name
                if not self.include.search(self.shown(path, False)):
                    continue
                reason = self.excluded(path, False)
                if reason is None:
                    try:
                        reason = self.not_to_read(path, roots)
                    except OSError as error:
                        if error.errno != errno.ELOOP:
                            reason = f"cannot be read: {error.strerror or error}"
                        # a link loop: reported as that file's failure
                if reason:
                    self.say(f"{path} ignored: {reason}")
                    continue
                yield path

    @staticmethod
    def not_to_read(path: Path, roots: list[Path]) -> str | None:
        """Why a file found in a folder is skipped although its name is included: it is not
        a regular file, or a link to none or to one outside the folders given; None when it
        is read. OSError for a link loop."""
        link = path.is_symlink()
        try:
            mode = os.stat(path).st_mode
        except FileNotFoundError:
            return "is a broken symbolic link" if link else "is gone"
        if not stat.S_ISREG(mode):
            what = kind_of(mode)
            return f"is a symbolic link to {what}" if link else f"is {what}"
        if link:
            target = Path(os.path.realpath(path))
            if not any(root in (target, *target.parents) for root in roots):
                return "is a symbolic link that points outside the folders given"
        return None

    def files(self, paths: list[Path]) -> Iterator[Path]:
        """The files to format: files named (unless force-excluded) and files found in
        folders, each file once however many names (links) it is reached by."""
        roots = [p.resolve() for p in paths if p.is_dir()]
        seen: set[tuple[int, int]] = set()
        for path in self._candidates(paths, roots):
            try:
                info = path.stat()
            except OSError:
                yield path  # reported when it is read
                continue
            if (info.st_dev, info.st_ino) in seen:
                self.say(f"{path} ignored: the same file is formatted under another name")
                continue
            seen.add((info.st_dev, info.st_ino))
            yield path

    def _candidates(self, paths: list[Path], roots: list[Path]) -> Iterator[Path]:
        for path in paths:
            if path.is_dir():
                if self.forced and not self.named(path):
                    continue
                yield from self.walk(path, roots)
            elif self.named(path):
                yield path
