"""One file's processing: read it, format it (or diff or check it), write it back."""

from __future__ import annotations

import os
import sys

from marlet import files

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NamedTuple

    from marlet.cache import Entry
    from marlet.mode import Mode
else:
    from marlet._tuple import NamedTuple


class WriteBack(NamedTuple):
    """What is done with a file's result: written back, or only checked (`check`), or shown
    as a diff (`diff`, coloured with `color`)."""

    check: bool = False
    diff: bool = False
    color: bool = False

    @property
    def writes(self) -> bool:
        return not (self.check or self.diff)


class Outcome(NamedTuple):
    """What happened to one file: "changed", "unchanged" or "failed"."""

    path: str
    status: str
    message: str = ""
    note: str = ""  # said with -v
    cached: bool = False  # skipped: the cache knows it formatted, size and time unchanged
    entry: Entry | None = None  # what the cache keeps for it, if any
    diff: bytes = b""
    output: bytes = b""  # the reformatted bytes of standard input


DIFF_COLORS = (("+++", "1"), ("---", "1"), ("@@", "36"), ("+", "32"), ("-", "31"))


def patch_lines(text: str) -> list[str]:
    """The lines of `text` as patch reads them: ended by "\n" only, each with its end."""
    lines = text.split("\n")
    last = lines.pop()
    return [line + "\n" for line in lines] + ([last] if last else [])


def unified_diff(before: str, after: str, name: str, color: bool, encoding: str) -> bytes:
    """A unified diff that `patch -p0` applies to the file: `before` and `after` are its
    texts with their own line ends, and its lines are encoded as the file is."""
    import difflib  # only runs that diff need it

    lines = difflib.unified_diff(
        patch_lines(before), patch_lines(after),
        fromfile=f"{name}\t(original)", tofile=f"{name}\t(reformatted)",
    )
    # The BOM stays in the first line, as in the file.
    body = "utf-8" if encoding == "utf-8-sig" else encoding
    out = []
    for index, line in enumerate(lines):
        if not line.endswith("\n"):
            line += "\n\\ No newline at end of file\n"
        if color:
            # Headers bold, hunk lines cyan, additions green, removals red; the first match
            # wins.
            code = next((c for prefix, c in DIFF_COLORS if line.startswith(prefix)), None)
            if code:
                line = f"\033[{code}m{line[:-1]}\033[0m\n"
        header = index < 2  # the file names, as the file system has them
        out.append(line.encode("utf-8" if header else body, "surrogateescape" if header
                               else "replace"))
    return b"".join(out)


def diff_of(data: bytes, source: files.Source, result: str, name: str, color: bool) -> bytes:
    """The diff between a file's bytes and what `result` would be written as."""
    before = data.decode("utf-8" if source.encoding == "utf-8-sig" else source.encoding)
    after = result.replace("\n", source.newline) if source.newline != "\n" else result
    if source.encoding == "utf-8-sig" and before.startswith("\ufeff"):
        after = "\ufeff" + after
    return unified_diff(before, after, name, color, source.encoding)


def format_bytes(data: bytes, name: str, mode: Mode,
                 write_back: WriteBack) -> tuple[files.Source, str, Outcome]:
    """Format file contents; the outcome is "changed" or "unchanged", or SourceError or
    FormatError is raised."""
    from marlet import api  # here: a run that the cache answers formats nothing

    source = files.decode(data)
    if name.endswith(".ipynb"):
        if mode.line_ranges:
            raise api.FormatError("--line-ranges does not apply to notebooks")
        from marlet import notebook

        left_alone: list[int] = []
        try:
            text = source.text
            align = mode.format
            if mode.formatter != "none":
                # The cells without marlet's own protection, the notebook through the
                # formatter, as it formats notebooks, then the alignment of each cell.
                from marlet import step

                text = notebook.format_notebook(text, api.strip_own)
                text = step.format_notebook(mode.formatter, text, os.path.abspath(name))
                align = mode._replace(formatter="none", formatter_key="").format
            result = notebook.format_notebook(text, align, left_alone)
        except notebook.NotebookError as error:
            raise api.FormatError(f"cannot format the notebook: {error}") from None
        note = (f"{name}: cells {', '.join(map(str, left_alone))} left as they are (not plain "
                f"Python, or refused)" if left_alone else "")
        status = "unchanged" if result == source.text else "changed"
        diff = (diff_of(data, source, result, name, write_back.color)
                if write_back.diff and status == "changed" else b"")
        return source, result, Outcome(name, status, note=note, diff=diff)
    else:
        result = mode.format(source.text, None if name == "-" else os.path.abspath(name))
    if result == source.text:
        return source, result, Outcome(name, "unchanged")
    diff = diff_of(data, source, result, name, write_back.color) if write_back.diff else b""
    return source, result, Outcome(name, "changed", diff=diff)


def process_file(path: str, mode: Mode, write_back: WriteBack,
                 known: tuple[bytes, bool, str] | None = None, caching: bool = False) -> Outcome:
    """Format one file in place (or only check or diff it), holding its lock from the read
    to the write. With `caching`, the outcome carries what the cache keeps for the file (a
    text that cannot be decoded or formatted too, with the reason); `known` is the hash the
    cache has for it, whether that text is formatted, and why it cannot be if it cannot."""
    try:
        with files.open_source(path) as held:
            digest = None
            seen = (held.info.st_size, held.info.st_mtime_ns)
            if caching:
                from marlet import cache

                digest = cache.digest(held.data)
                if known is not None and digest == known[0]:
                    if known[2]:
                        return Outcome(path, "failed", known[2], entry=cache.Entry(
                            *seen, digest, False, known[2], cache.PYTHON))
                    if known[1]:
                        return Outcome(path, "unchanged", entry=cache.Entry(*seen, digest, True))
                    if write_back.check:
                        return Outcome(path, "changed", entry=cache.Entry(*seen, digest, False))
            try:
                source, result, outcome = format_bytes(held.data, path, mode, write_back)
            except Exception as error:
                outcome = failure(path, error)
                if digest is not None and _of_the_text(error):
                    outcome = outcome._replace(entry=cache.Entry(*seen, digest, False,
                                                                 outcome.message, cache.PYTHON))
                return outcome
            written = outcome.status == "changed" and write_back.writes
            if written:
                data = files.encode(source, result)
                held.replace(data)
                if digest is not None:
                    now = os.stat(held.target)
                    seen, digest = (now.st_size, now.st_mtime_ns), cache.digest(data)
            if digest is not None:
                formatted = written or outcome.status == "unchanged"
                outcome = outcome._replace(entry=cache.Entry(*seen, digest, formatted))
        return outcome
    except Exception as error:  # keep going with the other files whatever happens here
        return failure(path, error)


def read_stdin() -> bytes:
    try:
        return sys.stdin.buffer.read() if sys.stdin is not None else b""
    except (OSError, ValueError):
        return b""


def process_stdin(data: bytes, mode: Mode, write_back: WriteBack, name: str,
                  passed_through: bool) -> Outcome:
    try:
        if passed_through:  # excluded: the text goes back as it came
            return Outcome(name, "unchanged", output=data)
        source, result, outcome = format_bytes(data, name, mode, write_back)
        return Outcome(name, outcome.status, diff=outcome.diff,
                       output=files.encode(source, result))
    except Exception as error:
        return failure(name, error)


def _of_the_text(error: Exception) -> bool:
    """Whether formatting failed for what the text is, so that it fails again as long as the
    text, the mode and the interpreter stay the same: a text that cannot be decoded or
    formatted, not a failure of the machine."""
    from marlet.api import FormatError

    return isinstance(error, (files.SourceError, FormatError))


def failure(path: str, error: Exception) -> Outcome:
    """The outcome of a file that could not be formatted: our own errors say why in words;
    anything else is named by its type."""
    from marlet.api import FormatError
    from marlet.formatters import FormatterError

    if isinstance(error, (files.SourceError, FormatError, FormatterError)):
        return Outcome(path, "failed", str(error))
    return Outcome(path, "failed", f"{type(error).__name__}: {error}")


