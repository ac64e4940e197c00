"""Reading and writing source files without losing anything: encoding, BOM and line ends."""

from __future__ import annotations

import io
import os
import tempfile
import tokenize
from dataclasses import dataclass
from pathlib import Path


class SourceError(Exception):
    """A file cannot be read or written; the message says why."""


@dataclass(frozen=True)
class Source:
    """Decoded source text with "\\n" line ends, and how to encode it back."""

    text: str
    encoding: str
    newline: str


def decode(data: bytes) -> Source:
    """Decode file bytes as Python does: PEP 263 cookie or BOM, UTF-8 by default."""
    if b"\x00" in data:
        raise SourceError("file contains NUL bytes")
    try:
        encoding, lines = tokenize.detect_encoding(io.BytesIO(data).readline)
    except SyntaxError as error:
        raise SourceError(f"cannot decode: {error}") from None
    try:
        text = data.decode(encoding)
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise SourceError(f"cannot decode as {encoding}: {error.reason} in line {line}") from None
    newline = "\r\n" if lines and lines[0].endswith(b"\r\n") else "\n"
    if "\r" in text:
        text = text.replace("\r\n", "\n").replace("\r", "\n")
    return Source(text, encoding, newline)


def encode(source: Source, text: str) -> bytes:
    """Encode `text` the way `source` was encoded."""
    if source.newline != "\n":
        text = text.replace("\n", source.newline)
    try:
        return text.encode(source.encoding)
    except UnicodeEncodeError as error:
        raise SourceError(f"cannot encode as {source.encoding}: {error.reason}") from None


def read(path: Path) -> bytes:
    try:
        return path.read_bytes()
    except OSError as error:
        raise SourceError(error.strerror or str(error)) from None


def replace(path: Path, data: bytes) -> None:
    """Write `data` as the file's new contents, keeping everything else that belongs to it.

    A symbolic link is written through: its target gets the contents and the link stays a
    link. A file with other hard links keeps its inode: it is rewritten in place, with a copy
    of the old contents kept beside it until the write is complete and put back if it fails.
    Any other file is replaced atomically: the contents go to a temporary file in the same
    folder, which takes the original's place in one rename. Mode bits are kept, and so are
    owner and group wherever the process may set them. There is no fsync: like other
    formatters, marlet leaves durability across a power cut to the file system.
    """
    target = Path(os.path.realpath(path)) if path.is_symlink() else path
    try:
        if not os.access(target, os.W_OK):
            raise PermissionError(13, "Permission denied")
        info = target.stat()
        if info.st_nlink > 1:
            _rewrite_in_place(target, data)
        else:
            _replace_atomically(target, data, info)
    except OSError as error:
        raise SourceError(f"cannot write: {error.strerror or error}") from None


def _create_beside(path: Path, suffix: str) -> tuple[int, str]:
    """A new file, open for writing and readable by its owner only, in the folder of `path`.
    The name is taken from the process id (no link or file of that name is followed or
    reused), and made up at random where one is already there."""
    name = os.path.join(path.parent, f".{path.name}.{os.getpid()}{suffix}")
    flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
             | getattr(os, "O_CLOEXEC", 0))
    try:
        return os.open(name, flags, 0o600), name
    except FileExistsError:
        return tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=suffix)


def _replace_atomically(path: Path, data: bytes, info: os.stat_result) -> None:
    fd, temporary = _create_beside(path, ".marlet")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, info.st_mode & 0o7777)
        if (info.st_uid, info.st_gid) != (os.getuid(), os.getgid()):
            try:
                os.chown(temporary, info.st_uid, info.st_gid)
            except PermissionError:
                pass  # not ours to give away: the file becomes ours, as with any editor
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _rewrite_in_place(path: Path, data: bytes) -> None:
    old = path.read_bytes()
    fd, backup = _create_beside(path, ".marlet-old")
    with os.fdopen(fd, "wb") as f:
        f.write(old)
    try:
        _overwrite(path, data)
    except OSError as error:
        try:
            _overwrite(path, old)
        except OSError:
            raise SourceError(f"cannot write: {error.strerror or error}; the old contents are "
                              f"kept in {backup}") from None
        os.unlink(backup)
        raise
    os.unlink(backup)


def _overwrite(path: Path, data: bytes) -> None:
    with open(path, "r+b") as f:
        f.write(data)
        f.truncate()
