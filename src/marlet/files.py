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
    return Source(text.replace("\r\n", "\n").replace("\r", "\n"), encoding, newline)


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
    """Replace the file's contents atomically, keeping its mode bits.

    The new contents go to a temporary file in the same folder, which then takes the original's
    place in one rename, so that a reader sees the file either wholly old or wholly new. There
    is no fsync: like other formatters, marlet leaves durability across a power cut to the file
    system, and an fsync per file would cost more than formatting it.
    """
    try:
        if not os.access(path, os.W_OK):
            raise PermissionError(13, "Permission denied")
        mode = path.stat().st_mode & 0o7777
        fd, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".marlet")
    except OSError as error:
        raise SourceError(f"cannot write: {error.strerror or error}") from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except OSError as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise SourceError(f"cannot write: {error.strerror or error}") from None
