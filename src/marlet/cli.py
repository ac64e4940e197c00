"""The `marlet` command: align Python files in place, or check or diff them."""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import signal
import sys
from pathlib import Path
from typing import TYPE_CHECKING, Iterator, NamedTuple, Sequence, TextIO, cast

from marlet import __version__, config, files, sources

if TYPE_CHECKING:
    from marlet.cache import Cache

EXIT_OK, EXIT_WOULD_CHANGE, EXIT_USAGE, EXIT_FAILED = 0, 1, 2, 123


class Options(NamedTuple):
    check: bool
    diff: bool
    color: bool
    add_fmt_tag: bool
    fast: bool
    ast_check: bool = False
    line_ranges: tuple[tuple[int, int], ...] = ()


class Outcome(NamedTuple):
    """What happened to one file: "changed", "unchanged" or "failed"."""

    path: str
    status: str
    message: str = ""
    note: str = ""  # said with -v
    cached: bool = False  # skipped: the cache knows it formatted, size and time unchanged
    entry: tuple[int, int, str, bool] | None = None  # what the cache keeps for it, if any
    diff: bytes = b""
    output: bytes = b""  # the reformatted bytes of standard input


# Line numbers beyond this are refused when the option is parsed.
MAX_LINE = 2**31 - 1


def line_range(text: str) -> tuple[int, int]:
    match = re.fullmatch(r"(\d{1,10})-(\d{1,10})", text.strip())
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)) <= MAX_LINE:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not START-END with 1 <= START <= END <= {MAX_LINE}")
    return int(match.group(1)), int(match.group(2))


def regex(text: str) -> str:
    try:
        re.compile(text)
    except re.error as error:
        raise argparse.ArgumentTypeError(f"not a regular expression: {error}") from None
    return text


def include_regex(text: str) -> str:
    if not text:
        raise argparse.ArgumentTypeError("must not be empty")
    return regex(text)


def lift_bare_force_exclude(argv: list[str]) -> list[str]:
    """`--force-exclude` takes a regex, as in Black; followed by "-" or by an existing Python
    or notebook file, it is the bare switch, and the file stays a path."""
    out = list(argv)
    for i, arg in enumerate(out[:-1]):
        following = out[i + 1]
        if arg == "--force-exclude" and (following == "-" or (
                os.path.isfile(following) and following.endswith((".py", ".pyi", ".ipynb")))):
            out[i] = "--force-exclude="
    if out and out[-1] == "--force-exclude":
        out[-1] = "--force-exclude="
    return out


class HelpFormatter(argparse.HelpFormatter):
    """argparse's formatter, told the terminal's width here: argparse finds it through shutil,
    whose import (with bz2 and lzma) costs every run a few milliseconds."""

    def __init__(self, prog: str) -> None:
        try:
            width = int(os.environ.get("COLUMNS", "")) or os.get_terminal_size().columns
        except (ValueError, OSError):
            width = 80
        super().__init__(prog, width=max(width - 2, 20))


class ShowVersion(argparse.Action):
    """--version: the extension is loaded only when asked for."""

    def __call__(self, parser: argparse.ArgumentParser, *args: object) -> None:
        import _marlet

        text = f"marlet {__version__} ({_marlet.__file__})\n"
        try:
            write_text(sys.stdout, text)
        except (OSError, ValueError):  # no reader: nothing to tell
            _silence_stdout()
        parser.exit()


def parse_arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="marlet", formatter_class=HelpFormatter,
        description="Line up runs of similar Python lines into columns.",
        epilog="Exit status: 0 done, 1 --check found files to change, 2 usage error, "
        "123 a file failed. Regexes are searched in the /-prefixed path relative to the "
        "project root (the nearest folder with .git, .hg or pyproject.toml).",
    )
    parser.add_argument("paths", nargs="*", metavar="PATH",
                        help="files or folders to format; - reads standard input")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 if any file would change")
    parser.add_argument("--diff", action="store_true",
                        help="write nothing; print a unified diff of the changes")
    parser.add_argument("--color", action="store_true", help="colour the diff")
    parser.add_argument("--add-fmt-tag", action="store_true", default=None,
                        help="protect aligned runs with fmt: off / fmt: on comments that Black "
                        "and Ruff keep")
    parser.add_argument("--fast", action="store_true", default=None,
                        help="skip the check that the result means what the source means")
    parser.add_argument("--ast-check", action="store_true", default=None,
                        help="check by comparing ASTs only (slower): code that does not parse "
                        "is refused even where its tokens stay the same")
    parser.add_argument("--line-ranges", action="append", type=line_range, default=[],
                        metavar="START-END",
                        help="align only runs that touch these lines (1-based, inclusive; "
                        "repeatable; one file or standard input only)")
    parser.add_argument("--include", type=include_regex, metavar="REGEX",
                        help=f"files to format in folders (default: {sources.DEFAULT_INCLUDE})")
    parser.add_argument("--exclude", type=regex, metavar="REGEX",
                        help="skip files and folders found in folders whose path matches")
    parser.add_argument("--extend-exclude", type=regex, metavar="REGEX",
                        help="like --exclude, in addition to it")
    parser.add_argument("--force-exclude", type=regex, nargs="?", const="", metavar="REGEX",
                        help="like --exclude, and apply every exclusion (.gitignore included) "
                        "to paths named on the command line too")
    parser.add_argument("--stdin-filename", metavar="PATH",
                        help="the path of the file read from standard input, for "
                        "configuration, --force-exclude and messages")
    parser.add_argument("--no-cache", action="store_true",
                        help="neither use nor update the cache of formatted files")
    parser.add_argument("-W", "--workers", type=int, metavar="N",
                        help="processes to use (default: the number of CPUs)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print errors only")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list unchanged and skipped files")
    parser.add_argument("--version", action=ShowVersion, nargs=0,
                        help="show the version and the extension in use, and exit")
    args = parser.parse_args(lift_bare_force_exclude(list(sys.argv[1:] if argv is None
                                                          else argv)))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.line_ranges and (len(args.paths) != 1 or os.path.isdir(args.paths[0])):
        parser.error("--line-ranges needs exactly one file or standard input")
    if args.stdin_filename is not None and "-" not in args.paths:
        args.paths.append("-")
    return args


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


def format_bytes(data: bytes, name: str, options: Options) -> tuple[files.Source, str, Outcome]:
    """Format file contents; the outcome is "changed" or "unchanged", or SourceError or
    FormatError is raised."""
    from marlet import api  # here: a run that the cache answers formats nothing

    source = files.decode(data)
    if name.endswith(".ipynb"):
        if options.line_ranges:
            raise api.FormatError("--line-ranges does not apply to notebooks")
        from marlet import notebook

        left_alone: list[int] = []
        try:
            result = notebook.format_notebook(source.text, lambda cell: api.format_str(
                cell, add_fmt_tag=options.add_fmt_tag, safe=not options.fast,
                ast_check=options.ast_check), left_alone)
        except notebook.NotebookError as error:
            raise api.FormatError(f"cannot format the notebook: {error}") from None
        note = (f"{name}: cells {', '.join(map(str, left_alone))} left as they are (not plain "
                f"Python, or refused)" if left_alone else "")
        status = "unchanged" if result == source.text else "changed"
        diff = (diff_of(data, source, result, name, options.color)
                if options.diff and status == "changed" else b"")
        return source, result, Outcome(name, status, note=note, diff=diff)
    else:
        result = api.format_str(source.text, add_fmt_tag=options.add_fmt_tag,
                                safe=not options.fast, line_ranges=options.line_ranges,
                                ast_check=options.ast_check)
    if result == source.text:
        return source, result, Outcome(name, "unchanged")
    diff = diff_of(data, source, result, name, options.color) if options.diff else b""
    return source, result, Outcome(name, "changed", diff=diff)


def process_file(path: str, options: Options,
                 known: tuple[str, bool] | None = None, caching: bool = False) -> Outcome:
    """Format one file in place (or only check or diff it), holding its lock from the read
    to the write. With `caching`, the outcome carries what the cache keeps for the file;
    `known` is the hash the cache has for it and whether that text is formatted."""
    try:
        with files.open_source(Path(path)) as held:
            digest = None
            seen = (held.info.st_size, held.info.st_mtime_ns)
            if caching:
                from marlet import cache

                digest = cache.digest(held.data)
                if known is not None and digest == known[0]:
                    if known[1]:
                        return Outcome(path, "unchanged", entry=(*seen, digest, True))
                    if options.check:
                        return Outcome(path, "changed", entry=(*seen, digest, False))
            source, result, outcome = format_bytes(held.data, path, options)
            written = outcome.status == "changed" and not (options.check or options.diff)
            if written:
                data = files.encode(source, result)
                held.replace(data)
                if digest is not None:
                    now = os.stat(held.target)
                    seen, digest = (now.st_size, now.st_mtime_ns), cache.digest(data)
            if digest is not None:
                formatted = written or outcome.status == "unchanged"
                outcome = outcome._replace(entry=(*seen, digest, formatted))
        return outcome
    except Exception as error:  # keep going with the other files whatever happens here
        return failure(path, error)


def read_stdin() -> bytes:
    try:
        return sys.stdin.buffer.read() if sys.stdin is not None else b""
    except (OSError, ValueError):
        return b""


def process_stdin(data: bytes, options: Options, name: str, passed_through: bool) -> Outcome:
    try:
        if passed_through:  # excluded: the text goes back as it came
            return Outcome(name, "unchanged", output=data)
        source, result, outcome = format_bytes(data, name, options)
        return Outcome(name, outcome.status, diff=outcome.diff,
                       output=files.encode(source, result))
    except Exception as error:
        return failure(name, error)


def failure(path: str, error: Exception) -> Outcome:
    """The outcome of a file that could not be formatted: our own errors say why in words;
    anything else is named by its type."""
    from marlet.api import FormatError

    if isinstance(error, (files.SourceError, FormatError)):
        return Outcome(path, "failed", str(error))
    return Outcome(path, "failed", f"{type(error).__name__}: {error}")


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


def main(argv: Sequence[str] | None = None, *, exiting: bool = False) -> int:
    """The command; `exiting` when the process ends with it, so that a signal that comes
    after the run is still taken as during it (the exit status is the run's)."""
    args = parse_arguments(argv)
    with StopOnSignals(restore=not exiting) as stop:
        try:
            return run(args, stop)
        except Interrupted as interrupted:  # before any file was started
            tell(f"marlet: stopped by {signal.Signals(interrupted.signum).name} before "
                 f"formatting anything")
            return 128 + interrupted.signum


def run(args: argparse.Namespace, stop: StopOnSignals) -> int:
    if not args.paths:
        tell("No path provided. Nothing to do.")
        return EXIT_OK
    paths = [Path(p) for p in args.paths if p != "-"]
    missing = [str(p) for p in paths if not p.exists() and not p.is_symlink()]
    if missing:
        tell(f"error: no such file or directory: {', '.join(missing)}")
        return EXIT_USAGE
    stdin_name = args.stdin_filename or "-"
    located = paths + ([Path(args.stdin_filename)] if args.stdin_filename else [])

    settings: dict[str, object] = {}
    common = sources.common_folder(located)
    pyproject = config.find_pyproject(common)
    if pyproject is not None:
        try:
            settings = config.load(pyproject)
        except config.ConfigError as error:
            tell(f"error: {error}")
            return EXIT_USAGE
        if args.verbose and not args.quiet:
            tell(f"using configuration from {pyproject}")

    def setting(name: str, default: object = None) -> object:
        given = getattr(args, name.replace("-", "_"))
        return given if given is not None else settings.get(name, default)

    verbose = args.verbose and not args.quiet
    root = sources.project_root(common)
    selection = sources.Selection.from_settings(
        root, setting,
        forced=setting("force-exclude") is not None,  # "" for the bare switch
        say=tell if verbose else (lambda message: None))
    workers = args.workers or cast(int, settings.get("workers", 0)) or os.cpu_count() or 1
    options = Options(check=args.check, diff=args.diff, color=args.color,
                      add_fmt_tag=bool(setting("add-fmt-tag", False)),
                      fast=bool(setting("fast", False)),
                      ast_check=bool(setting("ast-check", False)),
                      line_ranges=tuple(args.line_ranges))

    report = Report(args, options)
    with stop.interruptible():  # nothing is written while the folders are searched
        candidates = list(selection.files(paths))
    total = len(candidates)
    # One file (an editor's save) is quicker read than looked up.
    if (total > 1 and settings.get("cache", True) and not args.no_cache and not options.diff
            and not options.line_ranges):
        from marlet.cache import Cache

        report.cache = Cache.for_options(__version__, {
            "add-fmt-tag": options.add_fmt_tag, "fast": options.fast,
            "ast-check": options.ast_check}, root)
    kept = report.skip_cached(candidates)
    if "-" in args.paths:
        passed_through = args.stdin_filename is not None and not selection.named(
            Path(args.stdin_filename))
        with stop.interruptible():  # nor while standard input is read
            data = read_stdin()
        report.add(process_stdin(data, options, stdin_name, passed_through), from_stdin=True)
    size = sum(found.info.st_size for found in kept if found.info is not None)
    if workers > 1 and len(kept) > 1 and size >= POOL_BYTES:
        run_in_pool(kept, options, workers, report, stop)
    else:
        for found in kept:
            if stop.signum is not None or report.output_broken:
                break
            report.add(process_file(found.path, options, report.known(found.path),
                                    report.cache is not None))
    return report.finish(stop.signum, total)


class Interrupted(Exception):
    """A signal came where nothing was in flight."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


class StopOnSignals:
    """Takes SIGINT and SIGTERM for the run: the first one is noted, no new file is started,
    and the files in flight are finished (written completely, or not at all). Within
    `interruptible()`, where nothing is in flight, a signal raises Interrupted instead."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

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

    @contextlib.contextmanager
    def interruptible(self) -> Iterator[None]:
        if self.signum is not None:
            raise Interrupted(self.signum)
        self._interruptible = True
        try:
            yield
        finally:
            self._interruptible = False

    def __enter__(self) -> StopOnSignals:
        for signum in self.SIGNALS:
            try:
                self._previous[signum] = signal.signal(signum, self._note)
            except ValueError:  # not the main thread: signals stay as they are
                pass
        return self

    def __exit__(self, *exc: object) -> None:
        if not self._restore:
            return
        for signum, handler in self._previous.items():
            signal.signal(signum, handler)  # type: ignore[arg-type]


def _worker_start() -> None:
    """In each worker process: signals are the main process's business, and a worker never
    outlives it (on Linux, the kernel ends it when its parent goes)."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if sys.platform.startswith("linux"):
        import ctypes

        try:
            libc = ctypes.CDLL(None, use_errno=True)
            parent = os.getppid()
            libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            if os.getppid() != parent:  # the parent went before the call
                os._exit(1)
        except (OSError, AttributeError):
            pass


# Work goes to the workers in batches of about this many bytes (or BATCH_FILES files): a
# file takes well under a millisecond, much less than handing it to another process.
BATCH_BYTES = 512 * 1024
BATCH_FILES = 64
# Below this many bytes in all, the files are formatted here: starting workers costs more.
POOL_BYTES = 2 * 1024 * 1024


def batches(found: list[sources.Found]) -> Iterator[list[str]]:
    """The files in batches of about BATCH_BYTES, in order."""
    batch: list[str] = []
    size = 0
    for file in found:
        batch.append(file.path)
        size += file.info.st_size if file.info is not None else 0
        if size >= BATCH_BYTES or len(batch) >= BATCH_FILES:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def process_batch(batch: list[tuple[str, tuple[str, bool] | None]], options: Options,
                  caching: bool) -> list[Outcome]:
    """process_file for each (file, what the cache knows of it) of a batch, in a worker."""
    return [process_file(path, options, known, caching) for path, known in batch]


def run_in_pool(found: list[sources.Found], options: Options, workers: int, report: Report,
                stop: StopOnSignals) -> None:
    """Formats the files in worker processes, a few batches in flight at a time, so that a
    signal stops the run after those."""
    from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait

    pending: dict = {}  # future -> its batch
    all_batches = list(batches(found))
    workers = min(workers, len(all_batches))
    queue = iter(all_batches)
    # On Linux the workers are forked from this process, all before any thread starts: they
    # are its own children, so the kernel ends them with it, and no fork server (the default
    # from 3.14 on) stands between, which a signal to the process group would end.
    context = None
    if sys.platform.startswith("linux"):
        import multiprocessing

        context = multiprocessing.get_context("fork")
    caching = report.cache is not None
    with ProcessPoolExecutor(max_workers=workers, initializer=_worker_start,
                             mp_context=context) as pool:
        while True:
            while (stop.signum is None and not report.output_broken
                   and len(pending) < 2 * workers):
                batch = next(queue, None)
                if batch is None:
                    break
                work = [(path, report.known(path)) for path in batch]
                pending[pool.submit(process_batch, work, options, caching)] = batch
            if not pending:
                break
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                batch = pending.pop(future)
                try:
                    outcomes = future.result()
                except Exception as error:  # a worker that died, say
                    outcomes = [failure(path, error) for path in batch]
                for outcome in outcomes:
                    report.add(outcome)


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

    def __init__(self, args: argparse.Namespace, options: Options) -> None:
        self.args = args
        self.options = options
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
        verbose = self.args.verbose and not self.args.quiet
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
            _silence_stdout()

    def add(self, outcome: Outcome, from_stdin: bool = False) -> None:
        options, args = self.options, self.args
        self.counts[outcome.status] += 1
        if outcome.entry is not None and self.cache is not None:
            self.cache.add(outcome.path, outcome.entry)
        if outcome.status == "failed":
            tell(f"error: cannot format {outcome.path}: {outcome.message}")
            return
        if outcome.note and args.verbose and not args.quiet:
            tell(outcome.note)
        if outcome.diff:
            self._out(data=outcome.diff)
        writes = not (options.check or options.diff)
        if from_stdin and writes:
            self._out(data=outcome.output)
        if args.quiet or (from_stdin and writes):
            return
        if outcome.status == "changed":
            tell(f"{'reformatted' if writes else 'would reformat'} {outcome.path}")
        elif args.verbose and outcome.cached:
            tell(f"{outcome.path} wasn't modified on disk since last run.")
        elif args.verbose:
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
        if not self.args.quiet:
            tell(summary(self.counts, self.options.check or self.options.diff))
        if self.counts["failed"]:
            return EXIT_FAILED
        if self.options.check and self.counts["changed"]:
            return EXIT_WOULD_CHANGE
        return EXIT_OK


def _silence_stdout() -> None:
    """Points standard output at the null device, so that nothing more is written to a closed
    pipe (nor complained about at exit)."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (AttributeError, OSError, ValueError):
        pass
