"""What the command prints: a line per file as it finishes, the diff, and the summary; and
how it stops cleanly on SIGINT and SIGTERM."""

from __future__ import annotations

import _signal
import os
import sys

from marlet.processing import Outcome, WriteBack

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import TextIO

EXIT_OK, EXIT_WOULD_CHANGE, EXIT_USAGE, EXIT_FAILED = 0, 1, 2, 123


def plural(count: int, singular: str, many: str) -> str:
    return f"{count} {singular if count == 1 else many}"


# How each outcome is counted in the summary: (one file, several files), for a run that writes
# and for one that only checks.
PHRASES = {
    False: {"changed": ("file reformatted", "files reformatted"),
            "unchanged": ("file left unchanged", "files left unchanged"),
            "failed": ("file failed to reformat", "files failed to reformat")},
    True: {"changed": ("file would be reformatted", "files would be reformatted"),
           "unchanged": ("file would be left unchanged", "files would be left unchanged"),
           "failed": ("file would fail to reformat", "files would fail to reformat")},
}


def summary(counts: dict[str, int], check: bool) -> str:
    parts = [plural(counts[status], *PHRASES[check][status])
             for status in ("changed", "unchanged", "failed") if counts[status]]
    if not parts:
        return "No Python files are present to be formatted."
    return ", ".join(parts) + "."


def signal_name(signum: int) -> str:
    """The name of a signal ("SIGINT")."""
    import signal  # here: its enums cost every run's start, and only a stop names one

    return signal.Signals(signum).name


def tell(text: str) -> None:
    """One line on standard error, whatever its encoding; nothing when it is gone."""
    try:
        write_text(sys.stderr, text + "\n")
    except (OSError, ValueError):
        pass


def write_text(stream: TextIO | None, text: str) -> None:
    """Writes `text` to a text stream; what its encoding cannot show goes as UTF-8 bytes."""
    if stream is None:  # started with the descriptor closed
        raise BrokenPipeError
    try:
        stream.write(text)
    except UnicodeEncodeError:
        stream.flush()
        stream.buffer.write(text.encode("utf-8", "surrogateescape"))
    stream.flush()


class Report:
    """Counts the files and prints each one's line as soon as it is done, and the summary at
    the end."""

    def __init__(self, write_back: WriteBack, quiet: bool = False,
                 verbose: bool = False) -> None:
        self.write_back = write_back
        self.quiet = quiet
        self.verbose = verbose and not quiet
        self.counts = {"changed": 0, "unchanged": 0, "failed": 0}
        self.output_broken = False  # standard output was closed or its reader went away

    def add_cached(self, skipped: list[tuple[str, bool, str]], formatted: int = 0) -> None:
        """Counts the files that the cache answers for: (file, whether it is formatted, why
        it cannot be formatted if it cannot), and `formatted` more known to be formatted."""
        self.counts["unchanged"] += formatted
        for path, ok, failure in skipped:
            if failure:
                self.add(Outcome(path, "failed", failure, cached=True))
            else:
                self.add(Outcome(path, "unchanged" if ok else "changed", cached=True))

    def _out(self, text: str | None = None, data: bytes = b"") -> None:
        if self.output_broken:
            return
        try:
            if text is not None:
                write_text(sys.stdout, text)
            else:
                if sys.stdout is None:
                    raise BrokenPipeError
                sys.stdout.buffer.write(data)
                sys.stdout.buffer.flush()
        except (BrokenPipeError, ValueError):
            self.output_broken = True
            silence_stdout()

    def add(self, outcome: Outcome, from_stdin: bool = False) -> None:
        self.counts[outcome.status] += 1
        if outcome.status == "failed":
            tell(f"error: cannot format {outcome.path}: {outcome.message}")
            return
        if outcome.note and self.verbose:
            tell(outcome.note)
        if outcome.diff:
            self._out(data=outcome.diff)
        writes = self.write_back.writes
        if from_stdin and writes:
            self._out(data=outcome.output)
        if self.quiet or (from_stdin and writes):
            return
        if outcome.status == "changed":
            tell(f"{'reformatted' if writes else 'would reformat'} {outcome.path}")
        elif self.verbose and outcome.cached:
            tell(f"{outcome.path} wasn't modified on disk since last run.")
        elif self.verbose:
            tell(f"{outcome.path} already well formatted, good job.")

    def finish(self, signum: int | None, targets: int) -> int:
        done = sum(self.counts.values())
        if signum is not None:
            tell(f"marlet: stopped by {signal_name(signum)} after {plural(done, 'file', 'files')}; "
                 f"{plural(max(0, targets - done), 'file was', 'files were')} not looked at, "
                 f"and every file is either as it was or fully formatted.")
            return 128 + signum
        if self.output_broken:
            return 128 + getattr(_signal, "SIGPIPE", 13)  # as if ended by SIGPIPE
        if not self.quiet:
            tell(summary(self.counts, not self.write_back.writes))
        if self.counts["failed"]:
            return EXIT_FAILED
        if self.write_back.check and self.counts["changed"]:
            return EXIT_WOULD_CHANGE
        return EXIT_OK


def silence_stdout() -> None:
    """Points standard output at the null device, so that nothing more is written to a closed
    pipe (nor complained about at exit)."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (AttributeError, OSError, ValueError):
        pass


class Interrupted(Exception):
    """A signal came where nothing was in flight."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


class StopOnSignals:
    """Takes SIGINT and SIGTERM for the run: the first one is noted, no new file is started,
    and the files in flight are finished (written completely, or not at all). Within
    `interruptible()`, where nothing is in flight, a signal raises Interrupted instead."""

    SIGNALS = (_signal.SIGINT, _signal.SIGTERM)

    def __init__(self, restore: bool = True) -> None:
        self.signum: int | None = None
        self._previous: dict[int, object] = {}
        self._interruptible = False
        self._restore = restore  # put the previous handlers back at the end

    def _note(self, signum: int, frame: object) -> None:
        if self.signum is None:
            self.signum = signum
        if self._interruptible:
            self._interruptible = False
            raise Interrupted(signum)

    def interruptible(self) -> _Interruptible:
        return _Interruptible(self)

    def __enter__(self) -> StopOnSignals:
        for signum in self.SIGNALS:
            try:
                self._previous[signum] = _signal.signal(signum, self._note)
            except ValueError:  # not the main thread: signals stay as they are
                pass
        return self

    def __exit__(self, *exc: object) -> None:
        if not self._restore:
            return
        for signum, handler in self._previous.items():
            _signal.signal(signum, handler)  # type: ignore[arg-type]


class _Interruptible:
    """The context in which a signal raises Interrupted (at once, for one that came before);
    a class rather than a generator, so that the command need not import contextlib."""

    __slots__ = ("stop",)

    def __init__(self, stop: StopOnSignals) -> None:
        self.stop = stop

    def __enter__(self) -> None:
        if self.stop.signum is not None:
            raise Interrupted(self.stop.signum)
        self.stop._interruptible = True

    def __exit__(self, *exc: object) -> None:
        self.stop._interruptible = False
