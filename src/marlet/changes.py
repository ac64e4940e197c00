"""The lines that changed since a git revision, for `marlet --since REV`: the files of the work
tree that the change touches (added, modified, renamed or copied, staged or not, and the
untracked files that git does not ignore) and, in each, the lines of its present text that
the change added or rewrote."""

from __future__ import annotations

import os
import subprocess

# The changed lines of one file, 1-based and inclusive; None: all of them (a file git does
# not track yet).
Ranges = list[tuple[int, int]] | None


class GitError(Exception):
    """git is missing, the folder is not in a work tree, or the revision is not one."""


def git(folder: str, *args: str) -> subprocess.CompletedProcess[bytes]:
    """git ARGS run in `folder`, with neither the user's pager nor an external diff."""
    try:
        return subprocess.run(["git", "--no-pager", "-C", folder, *args], capture_output=True,
                              stdin=subprocess.DEVNULL, check=False,
                              env={**os.environ, "GIT_EXTERNAL_DIFF": "", "LC_ALL": "C"})
    except OSError as error:
        raise GitError(f"--since needs git, which cannot be run: {error.strerror or error}"
                       ) from None


def said(done: subprocess.CompletedProcess[bytes]) -> str:
    """The first line git wrote to standard error."""
    lines = done.stderr.decode("utf-8", "replace").strip().splitlines()
    return lines[0] if lines else f"exit status {done.returncode}"


def work_tree(folder: str) -> str:
    """The top folder of the work tree that holds `folder`."""
    done = git(folder, "rev-parse", "--show-toplevel")
    if done.returncode != 0 or not done.stdout.strip():
        raise GitError(f"--since needs a git work tree, and {folder} is not in one")
    return os.fsdecode(done.stdout.rstrip(b"\n"))


def commit_of(top: str, revision: str) -> str:
    """The commit that `revision` names; "REV..." names the merge base of REV and HEAD, as in
    `git diff REV...`."""
    if revision.endswith("...") and revision != "...":
        done = git(top, "merge-base", "--end-of-options", revision[:-3], "HEAD")
    else:
        done = git(top, "rev-parse", "--verify", "--quiet", "--end-of-options",
                   f"{revision}^{{commit}}")
    if done.returncode != 0 or not done.stdout.strip():
        raise GitError(f"--since: {revision!r} is not a revision of the work tree at {top}")
    return done.stdout.decode("ascii").strip()


def unquoted(name: bytes) -> bytes:
    """A path as git writes it in a patch: C-quoted when it holds unusual bytes."""
    if not name.startswith(b'"'):
        return name
    escapes = {b"a": 7, b"b": 8, b"t": 9, b"n": 10, b"v": 11, b"f": 12, b"r": 13}
    out, body, i = bytearray(), name[1:-1], 0
    while i < len(body):
        byte = body[i:i + 1]
        if byte != b"\\":
            out += byte
            i += 1
        elif body[i + 1:i + 2].isdigit():
            out.append(int(body[i + 1:i + 4], 8))
            i += 4
        else:
            following = body[i + 1:i + 2]
            out += bytes([escapes[following]]) if following in escapes else following
            i += 2
    return bytes(out)


def parse_patch(patch: bytes) -> dict[bytes, list[tuple[int, int]]]:
    """The lines of each file's new text that a patch made with no context (-U0) adds or
    rewrites, by the file's path in the patch (without its "b/"). Where lines were only
    taken away, the lines on either side of the gap count as changed: a run that spans the gap
    changed."""
    changed: dict[bytes, list[tuple[int, int]]] = {}
    current: list[tuple[int, int]] | None = None
    old = new = 0  # the lines of the hunk still to come
    for line in patch.split(b"\n"):
        if old > 0 or new > 0:  # inside a hunk: its lines are text, whatever they hold
            if line.startswith(b"-"):
                old -= 1
            elif line.startswith(b"+"):
                new -= 1
            continue
        if line.startswith(b"+++ "):
            name = unquoted(line[4:].rstrip(b"\t"))
            current = None if name == b"/dev/null" else changed.setdefault(name[2:], [])
        elif line.startswith(b"@@ ") and current is not None:
            ranges = line.split(b" ")
            old_side, new_side = ranges[1][1:].split(b","), ranges[2][1:].split(b",")
            old = int(old_side[1]) if len(old_side) > 1 else 1
            start = int(new_side[0])
            new = int(new_side[1]) if len(new_side) > 1 else 1
            if new:
                current.append((start, start + new - 1))
            else:
                current.append((max(start, 1), start + 1))
    return {name: ranges for name, ranges in changed.items() if ranges}


def changed_lines(revision: str, folder: str) -> dict[str, Ranges]:
    """The files that changed since `revision` in the work tree that holds `folder`, by their
    real absolute path, and the lines of each that changed."""
    top = work_tree(folder)
    commit = commit_of(top, revision)
    done = git(top, "diff", "--no-color", "--no-ext-diff", "--no-textconv", "--no-relative",
               "--unified=0", "--find-renames", "--diff-filter=ACMR", "--ignore-submodules",
               "--src-prefix=a/", "--dst-prefix=b/", commit, "--")
    if done.returncode != 0:
        raise GitError(f"--since: git diff failed: {said(done)}")
    found: dict[str, Ranges] = {
        os.path.join(top, os.fsdecode(name)): ranges
        for name, ranges in parse_patch(done.stdout).items()}
    done = git(top, "ls-files", "-z", "--others", "--exclude-standard", "--full-name")
    if done.returncode != 0:
        raise GitError(f"--since: git ls-files failed: {said(done)}")
    for name in done.stdout.split(b"\0"):
        if name:
            found[os.path.join(top, os.fsdecode(name))] = None
    return found
