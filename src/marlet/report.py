"""What the command prints: a line per file as it finishes, the diff, and the summary."""

from __future__ import annotations

import os
import signal
import sys
from typing import TYPE_CHECKING, TextIO

from marlet.processing import Options, Outcome

EXIT_OK, EXIT_WOULD_CHANGE, EXIT_USAGE, EXIT_FAILED = 0, 1, 2, 123

if TYPE_CHECKING:
    from marlet import sources
    from marlet.cache import Cache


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
    """Prints each file's line as soon as the file is done, and the summary at the end."""

    def __init__(self, options: Options, quiet: bool = False, verbose: bool = False) -> None:
        self.options = options
        self.quiet = quiet
        self.verbose = verbose and not quiet
        self.counts = {"changed": 0, "unchanged": 0, "failed": 0}
        self.output_broken = False  # standard output was closed or its reader went away
        self.cache: Cache | None = None  # where the run uses one
        self._known: dict[str, tuple[str, bool]] = {}  # file -> its hash and state, cached

    def skip_cached(self, candidates: list[sources.Found]) -> list[sources.Found]:
        """The files that have to be read: those whose size and time the cache knows are
        counted here."""
        if self.cache is None:
            return candidates
        kept = []
        lookup, check = self.cache.lookup, self.options.check
        verbose = self.verbose
        for found in candidates:
            state, entry = lookup(found.absolute, found.info)
            if state == "same" and entry is not None and (entry[3] or check):
                if entry[3] and not verbose:
                    self.counts["unchanged"] += 1  # the common case, kept cheap
                else:
                    self.add(Outcome(found.path, "unchanged" if entry[3] else "changed",
                                     cached=True))
                continue
            if entry is not None:
                self._known[found.path] = (entry[2], entry[3])
            kept.append(found)
        return kept

    def known(self, target: str) -> tuple[str, bool] | None:
        """What the cache knows of `target` when its time has changed: its hash and whether
        that text is formatted."""
        return self._known.get(target)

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
        options = self.options
        self.counts[outcome.status] += 1
        if outcome.entry is not None and self.cache is not None:
            self.cache.add(outcome.path, outcome.entry)
        if outcome.status == "failed":
            tell(f"error: cannot format {outcome.path}: {outcome.message}")
            return
        if outcome.note and self.verbose:
            tell(outcome.note)
        if outcome.diff:
            self._out(data=outcome.diff)
        writes = not (options.check or options.diff)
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
        if self.cache is not None:
            self.cache.write()
        done = sum(self.counts.values())
        if signum is not None:
            name = signal.Signals(signum).name
            tell(f"marlet: stopped by {name} after {plural(done, 'file', 'files')}; "
                 f"{plural(max(0, targets - done), 'file was', 'files were')} not looked at, "
                 f"and every file is either as it was or fully formatted.")
            return 128 + signum
        if self.output_broken:
            return 128 + getattr(signal, "SIGPIPE", 13)  # as if ended by SIGPIPE
        if not self.quiet:
            tell(summary(self.counts, self.options.check or self.options.diff))
        if self.counts["failed"]:
            return EXIT_FAILED
        if self.options.check and self.counts["changed"]:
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
