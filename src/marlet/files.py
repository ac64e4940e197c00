"""Reading and writing source files without losing anything: encoding, BOM and line ends."""

from __future__ import annotations

import codecs
import errno
import io
import os
import re
import stat
import time


def _lock(fd: int) -> None:
    """An exclusive advisory lock on `fd` (none on Windows, which has no such locks)."""
    try:
        import fcntl  # here, not at start-up: a run that the cache answers opens no file
    except ImportError:
        return
    fcntl.flock(fd, fcntl.LOCK_EX)


TYPE_CHECKING = False
if TYPE_CHECKING:
    from os import PathLike
    from typing import NamedTuple, Union

    # A path as the functions here and in `sources` take it: a string, or a pathlib path.
    AnyPath = Union[str, PathLike[str]]
else:
    from marlet._tuple import NamedTuple


class SourceError(Exception):
    """A file cannot be read or written; the message says why."""


class Source(NamedTuple):
    """Decoded source text with "\\n" line ends, and how to encode it back."""

    text: str
    encoding: str
    newline: str


# Byte order marks of encodings that Python does not read source in, longest first.
FOREIGN_BOMS = ((codecs.BOM_UTF32_LE, "utf-32"), (codecs.BOM_UTF32_BE, "utf-32"),
                (codecs.BOM_UTF16_LE, "utf-16"), (codecs.BOM_UTF16_BE, "utf-16"))


def first_line_end(text: str) -> str:
    """The end of the first line of `text`: "\r\n", "\r" or "\n" (also when it has none)."""
    cr, lf = text.find("\r"), text.find("\n")
    if cr < 0 or 0 <= lf < cr:
        return "\n"
    return "\r\n" if lf == cr + 1 else "\r"


# PEP 263's coding cookie, on one of the first two lines (compiled by the first line that
# names a coding: most files have none, and a run of one file saves the compilation).
COOKIE = rb"^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)"


def check_encoding(data: bytes) -> None:
    """SyntaxError, in the interpreter's words, for a coding cookie that Python refuses for
    source even though a codec of that name exists: one that is not a text encoding, or
    UTF-16 or UTF-32, which do not keep the cookie's own line ASCII."""
    for line in data.split(b"\n", 2)[:2]:
        match = re.match(COOKIE, line) if b"coding" in line else None
        if match is None:
            if line.strip() and not line.lstrip().startswith(b"#"):
                return  # code before any cookie: the second line cannot hold one
            continue
        name = match.group(1).decode("ascii", "replace")
        try:
            info = codecs.lookup(name)
        except LookupError:
            return  # an unknown encoding: detect_encoding says so
        if (not getattr(info, "_is_text_encoding", True)
                or info.name.startswith(("utf-16", "utf-32"))):
            raise SyntaxError(f"encoding problem: {name}")
        return


def _plain_utf8(data: bytes) -> bool:
    """True when tokenize.detect_encoding would find UTF-8 without a word to say: no byte
    order mark, and the first two lines (as it reads them) decode as UTF-8 and hold no
    "coding" that could start a cookie."""
    if data.startswith(codecs.BOM_UTF8):
        return False
    head = data.split(b"\n", 2)[:2]
    if any(b"coding" in line for line in head):
        return False
    try:
        for line in head:
            line.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def decode(data: bytes) -> Source:
    """Decode file bytes as Python does: PEP 263 cookie or BOM, UTF-8 by default."""
    for bom, name in FOREIGN_BOMS:
        if data.startswith(bom):
            raise SourceError(f"cannot decode: encoding problem: {name} (byte order mark)")
    if b"\x00" in data:
        raise SourceError("file contains NUL bytes")
    if _plain_utf8(data):
        encoding = "utf-8"
    else:
        import tokenize  # here, not at start-up: most files need it not

        try:
            check_encoding(data)
            encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        except SyntaxError as error:
            raise SourceError(f"cannot decode: {error}") from None
    try:
        text = data.decode(encoding)
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise SourceError(f"cannot decode as {encoding}: {error.reason} in line {line}") from None
    newline = first_line_end(text)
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


# A test hook: with this set to a folder, a run announces each file just before its final
# check by creating "<name>.paused" there, and goes on once "resume" exists (see the tests).
PAUSE_FOLDER = "_MARLET_TEST_PAUSE_FOLDER"


class HeldSource:
    """A regular file read under an exclusive advisory lock (fcntl.flock), which it keeps
    until it is closed: concurrent marlet runs take turns on the same file. `replace` writes
    new contents only if the file still holds what was read."""

    def __init__(self, path: AnyPath, target: str, fd: int, info: os.stat_result,
                 data: bytes):
        self.path = path
        self.target = target  # the file itself, links resolved
        self.fd = fd
        self.info = info
        self.data = data

    def __enter__(self) -> HeldSource:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        if self.fd >= 0:
            os.close(self.fd)  # and with it the lock
            self.fd = -1

    def unchanged(self) -> bool:
        """True when the file still has the size, modification time and contents read."""
        try:
            now = os.stat(self.target)
        except OSError:
            return False
        if ((now.st_dev, now.st_ino, now.st_size, now.st_mtime_ns)
                != (self.info.st_dev, self.info.st_ino, self.info.st_size,
                    self.info.st_mtime_ns)):
            return False
        if hasattr(os, "pread"):
            return os.pread(self.fd, len(self.data) + 1, 0) == self.data
        os.lseek(self.fd, 0, os.SEEK_SET)  # Windows
        return os.read(self.fd, len(self.data) + 1) == self.data

    def replace(self, data: bytes) -> None:
        """Write `data` as the file's new contents, unless the file changed since it was read:
        then SourceError, and the file is left as it is.

        Everything else that belongs to the file is kept. A symbolic link is written through:
        its target gets the contents and the link stays a link. A file with other hard links
        keeps its inode: it is rewritten in place, with a copy of the old contents kept beside
        it until the write is complete and put back if it fails. Any other file is replaced
        atomically: the contents go to a temporary file in the same folder, which takes the
        original's place in one rename. Owner and group are kept wherever the process may set
        them, and then the mode bits, setuid and setgid included. There is no fsync: like
        other formatters, marlet leaves durability across a power cut to the file system.
        """
        _pause_for_tests(self.path)
        if not self.unchanged():
            raise SourceError("changed while formatting; left as it is")
        try:
            if not os.access(self.target, os.W_OK):
                raise PermissionError(13, "Permission denied")
            if self.info.st_nlink > 1:
                _rewrite_in_place(self.target, self.data, data)
            else:
                _replace_atomically(self.target, data, self.info)
        except OSError as error:
            raise SourceError(f"cannot write: {error.strerror or error}") from None


KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a device"),
         (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"))


def kind_of(mode: int) -> str:
    """What a file that is not regular is, in words."""
    return next((name for test, name in KINDS if test(mode)), "not a regular file")


def open_source(path: AnyPath, max_bytes: int | None = None) -> HeldSource:
    """Open, lock and read the regular file at `path` (links followed). Anything else (a
    FIFO, device, socket or folder, a link loop), or a file of more than `max_bytes`, is a
    SourceError; nothing blocks on it."""
    for _ in range(100):
        try:
            target = os.path.realpath(path) if os.path.islink(path) else os.fspath(path)
            # Non-blocking, so that opening a FIFO does not wait for a writer.
            fd = os.open(target, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        except OSError as error:
            if error.errno == errno.ELOOP:
                raise SourceError("is a symbolic link loop") from None
            if error.errno == errno.ENXIO:
                raise SourceError("is not a regular file (a socket)") from None
            raise SourceError(error.strerror or str(error)) from None
        try:
            info = os.fstat(fd)
            if not stat.S_ISREG(info.st_mode):
                raise SourceError(f"is not a regular file ({kind_of(info.st_mode)})")
            if max_bytes is not None and info.st_size > max_bytes:
                raise SourceError(f"is larger than {max_bytes} bytes")
            _lock(fd)
            # Another run may have replaced the file while this one waited for the lock.
            now = os.stat(target)
            if (now.st_dev, now.st_ino) != (info.st_dev, info.st_ino):
                os.close(fd)
                continue
            info = os.fstat(fd)
            chunks = []
            size = 0
            while True:
                chunk = os.read(fd, 1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
                size += len(chunk)
                if max_bytes is not None and size > max_bytes:
                    raise SourceError(f"is larger than {max_bytes} bytes")
            return HeldSource(path, target, fd, info, b"".join(chunks))
        except OSError as error:
            os.close(fd)
            raise SourceError(error.strerror or str(error)) from None
        except BaseException:
            os.close(fd)
            raise
    raise SourceError("keeps being replaced by another program; left as it is")


def _pause_for_tests(path: AnyPath) -> None:
    folder = os.environ.get(PAUSE_FOLDER)
    if not folder:
        return
    from pathlib import Path

    Path(folder, f"{os.path.basename(path)}.paused").touch()
    resume = Path(folder, "resume")
    deadline = time.monotonic() + 30
    while not resume.exists() and time.monotonic() < deadline:
        time.sleep(0.01)


def _create_beside(path: str, suffix: str) -> tuple[int, str]:
    """A new file, open for writing and readable by its owner only, in the folder of `path`.
    The name is taken from the process id (no link or file of that name is followed or
    reused), and made up at random where one is already there."""
    folder, base = os.path.dirname(path) or ".", os.path.basename(path)
    name = os.path.join(folder, f".{base}.{os.getpid()}{suffix}")
    flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
             | getattr(os, "O_CLOEXEC", 0))
    try:
        return os.open(name, flags, 0o600), name
    except FileExistsError:
        import tempfile  # seldom needed: only where that name is taken

        return tempfile.mkstemp(dir=folder, prefix=f".{base}.", suffix=suffix)


def _remove(name: str) -> None:
    try:
        os.unlink(name)
    except OSError:
        pass


def _replace_atomically(path: str, data: bytes, info: os.stat_result) -> None:
    fd, temporary = _create_beside(path, ".marlet")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        # The owner first: changing it clears the setuid and setgid bits.
        if (info.st_uid, info.st_gid) != (os.getuid(), os.getgid()):
            try:
                os.chown(temporary, info.st_uid, info.st_gid)
            except PermissionError:
                pass  # not ours to give away: the file becomes ours, as with any editor
        os.chmod(temporary, info.st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        _remove(temporary)
        raise


def _rewrite_in_place(path: str, old: bytes, data: bytes) -> None:
    fd, backup = _create_beside(path, ".marlet-old")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(old)
    except BaseException:
        _remove(backup)
        raise
    try:
        _overwrite(path, data)
    except OSError as error:
        try:
            _overwrite(path, old)
        except OSError:
            raise SourceError(f"cannot write: {error.strerror or error}; the old contents are "
                              f"kept in {backup}") from None
        _remove(backup)
        raise
    _remove(backup)


def _overwrite(path: str, data: bytes) -> None:
    with open(path, "r+b") as f:
        f.write(data)
        f.truncate()
