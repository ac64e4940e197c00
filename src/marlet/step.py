"""The formatting step: marlet's own protection taken away, then Black or Ruff with the
project's own configuration for the file, then the alignment (api.format_str), which places
the protection anew as `add_fmt_tag` says.

The formatter's settings for a file are looked up once per folder and kind of file; a tree
formatted with Ruff has its files put through `ruff format` in batches ahead of the alignment
(`format_ahead`), so that it is not one process per file.
"""

from __future__ import annotations

import contextlib
import os
import signal
import threading
from typing import TYPE_CHECKING, Iterator, Sequence

from marlet import formatters

if TYPE_CHECKING:
    from marlet.formatters import BlackSettings

LineRanges = Sequence[tuple[int, int]]
# Seconds Black may take for one file, as a Ruff process may (where a timer can end it: in a
# process's main thread, on systems with SIGALRM).
BLACK_TIMEOUT = formatters.RUFF_TIMEOUT
# The name a text without a path is formatted under, in the working folder: the formatter
# finds its configuration from there.
UNNAMED = "<string>.py"


def _absolute(path: str | None) -> str:
    if path is None or path == "-":
        return os.path.join(os.getcwd(), UNNAMED)
    return os.path.abspath(path)


_black_settings: dict[tuple[str, str], BlackSettings] = {}  # by folder and file extension
_keys: dict[tuple[str, str, str], str] = {}  # by formatter, folder and file extension


def forget() -> None:
    """Reads the formatters' settings anew from here on (a long-lived server's files change)."""
    _black_settings.clear()
    _keys.clear()


def black_settings(path: str | None) -> BlackSettings:
    """Black's settings for the file at `path`, read once for each folder and kind of file."""
    absolute = _absolute(path)
    folder, ext = os.path.dirname(absolute), os.path.splitext(absolute)[1]
    key = (folder, ext)
    found = _black_settings.get(key)
    if found is None:
        found = _black_settings[key] = formatters.black_settings(absolute)
    return found


def formatter_key(formatter: str, path: str | None) -> str:
    """What the formatter's output for `path` depends on besides the text, for cache keys:
    its version and a fingerprint of its settings. FormatterMissing when it is not installed,
    FormatterConfigError when its configuration cannot be read."""
    import hashlib

    absolute = _absolute(path)
    place = (formatter, os.path.dirname(absolute), os.path.splitext(absolute)[1])
    known = _keys.get(place)
    if known is not None:
        return known
    if formatter == "black":
        settings = black_settings(absolute)
        raw = f"black-{formatters.black_version()}-{settings.fingerprint}"
    elif formatter == "ruff":
        fingerprint = formatters.ruff_fingerprints([absolute])[0]
        raw = f"ruff-{formatters.ruff_version()}-{fingerprint}"
    else:
        return ""
    key = _keys[place] = f"{formatter}-{hashlib.sha256(raw.encode()).hexdigest()[:16]}"
    return key


def check_installed(formatter: str) -> None:
    """FormatterMissing, naming the extra to install, when `formatter` is not installed."""
    if formatter == "black":
        formatters._black()  # importable, whatever the metadata says
    elif formatter == "ruff":
        formatters.ruff_binary()


# Ruff's answers computed ahead for files of a tree: absolute path -> (the text it was given,
# its output or the error it gave). Worker processes forked after they are computed share them.
_ahead: dict[str, tuple[str, formatters.RuffResult]] = {}


def format_ahead(paths: Sequence[str], workers: int) -> None:
    """Puts the files at `paths`, their own protection taken away, through Ruff in batches;
    run_formatter takes the answers when the text is still the same. A file that cannot be read
    is left to its own run, which says why."""
    from marlet import _native, files

    jobs = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                text = files.decode(f.read()).text
        except (OSError, files.SourceError):
            continue
        jobs.append(formatters.RuffJob(os.path.abspath(path), _native.strip_own(text)))
    if not jobs:
        return
    try:
        answers = formatters.ruff_format_many(jobs, workers=workers)
    except formatters.FormatterError:
        return  # each file asks again, and says why
    for job, answer in zip(jobs, answers):
        _ahead[job.path] = (job.text, answer)


def run_formatter(formatter: str, code: str, path: str | None,
                  line_ranges: LineRanges = ()) -> str:
    """`code` (lines end in "\\n") as the formatter writes the file at `path` (a module, or a
    notebook's cell when `path` names a notebook); with line_ranges, those lines only."""
    absolute = _absolute(path)
    cell = absolute.endswith(".ipynb")
    if formatter == "black":
        settings = black_settings(path)
        with bounded(BLACK_TIMEOUT):
            if cell:
                return formatters.black_format_cell(code, settings)
            return formatters.black_format(code, settings, line_ranges)
    if cell:  # a cell, as Ruff formats it in a notebook: a module of its own
        absolute = absolute[: -len(".ipynb")] + ".py"
    elif not line_ranges:
        known = _ahead.pop(absolute, None)
        if known is not None and known[0] == code:
            if isinstance(known[1], Exception):
                raise known[1]
            return known[1]
    return formatters.ruff_format(absolute, code, clamp(line_ranges, code))


class _TimedOut(BaseException):
    """Black's time is up (not an Exception: no handler of Black's takes it)."""


@contextlib.contextmanager
def bounded(seconds: float) -> Iterator[None]:
    """Ends what runs inside after `seconds` with FormatterRefused, where a timer can."""
    if not hasattr(signal, "setitimer") or threading.current_thread() is not \
            threading.main_thread():
        yield
        return

    def expire(signum: int, frame: object) -> None:
        raise _TimedOut

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    except _TimedOut:
        raise formatters.FormatterRefused(f"black did not finish within {seconds:g} s") \
            from None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def format_notebook(formatter: str, text: str, path: str | None) -> str:
    """A notebook's JSON as the formatter writes it."""
    if formatter == "black":
        with bounded(BLACK_TIMEOUT):
            return formatters.black_format(text, black_settings(path))
    return formatters.ruff_format(_absolute(path), text)


def clamp(line_ranges: LineRanges, code: str) -> list[tuple[int, int]]:
    """The ranges that hold lines of `code`, cut to its lines."""
    count = code.count("\n") + (0 if code.endswith("\n") or not code else 1)
    out = []
    for first, last in line_ranges:
        first, last = max(first, 1), min(last, count)
        if first <= last:
            out.append((first, last))
    return out


def follow(before: str, after: str, line_ranges: LineRanges) -> tuple[tuple[int, int], ...]:
    """The lines of `after` that `line_ranges` (of `before`) became: a changed block of lines
    that overlaps a range is taken whole."""
    if not line_ranges or before == after:
        return tuple(line_ranges)
    import difflib

    old, new = before.split("\n"), after.split("\n")
    blocks = difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes()
    out = []
    for first, last in line_ranges:
        a, b = first - 1, last  # old lines a..b-1
        lo = hi = None
        for tag, i1, i2, j1, j2 in blocks:
            if tag == "equal":
                s, e = max(a, i1), min(b, i2)
                s, e = j1 + s - i1, j1 + e - i1
            elif (i1 < b and i2 > a) or (i1 == i2 and a <= i1 <= b):
                s, e = j1, j2
            else:
                continue
            if s < e:
                lo = s if lo is None else min(lo, s)
                hi = e if hi is None else max(hi, e)
        if lo is not None and hi is not None:
            out.append((lo + 1, hi))
    # Ranges whose lines all went select nothing (none at all would select every line).
    return tuple(out) or ((0, 0),)
