"""The `marlet` command: align Python files in place, or check or diff them."""

from __future__ import annotations

import argparse
import difflib
import os
import re
import sys
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Sequence, cast

import _marlet

from marlet import __version__, api, config, files, notebook, sources

EXIT_OK, EXIT_WOULD_CHANGE, EXIT_USAGE, EXIT_FAILED = 0, 1, 2, 123


@dataclass(frozen=True)
class Options:
    check: bool
    diff: bool
    color: bool
    add_fmt_tag: bool
    fast: bool
    ast_check: bool = False
    line_ranges: tuple[tuple[int, int], ...] = ()


@dataclass(frozen=True)
class Outcome:
    """What happened to one file: "changed", "unchanged" or "failed"."""

    path: str
    status: str
    message: str = ""
    diff: str = ""
    output: bytes = b""  # the reformatted bytes of standard input


def line_range(text: str) -> tuple[int, int]:
    match = re.fullmatch(r"(\d+)-(\d+)", text.strip())
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)):
        raise argparse.ArgumentTypeError(
            f"{text!r} is not START-END with 1 <= START <= END")
    return int(match.group(1)), int(match.group(2))


def regex(text: str) -> str:
    try:
        re.compile(text)
    except re.error as error:
        raise argparse.ArgumentTypeError(f"not a regular expression: {error}") from None
    return text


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


def parse_arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="marlet",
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
    parser.add_argument("--include", type=regex, metavar="REGEX",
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
    parser.add_argument("-W", "--workers", type=int, metavar="N",
                        help="processes to use (default: the number of CPUs)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print errors only")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list unchanged and skipped files")
    parser.add_argument("--version", action="version",
                        version=f"marlet {__version__} ({_marlet.__file__})")
    args = parser.parse_args(lift_bare_force_exclude(list(sys.argv[1:] if argv is None
                                                          else argv)))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.line_ranges and len(args.paths) != 1:
        parser.error("--line-ranges needs exactly one file or standard input")
    if args.stdin_filename is not None and "-" not in args.paths:
        args.paths.append("-")
    return args


DIFF_COLORS = (("+++", "1"), ("---", "1"), ("@@", "36"), ("+", "32"), ("-", "31"))


def unified_diff(before: str, after: str, name: str, color: bool) -> str:
    lines = difflib.unified_diff(
        before.splitlines(keepends=True), after.splitlines(keepends=True),
        fromfile=f"{name}\t(original)", tofile=f"{name}\t(reformatted)",
    )
    text = "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n"
                   for line in lines)
    if not color:
        return text
    painted = []
    for line in text.splitlines(keepends=True):
        # Headers bold, hunk lines cyan, additions green, removals red; the first match wins.
        code = next((c for prefix, c in DIFF_COLORS if line.startswith(prefix)), None)
        painted.append(f"\033[{code}m{line.rstrip(chr(10))}\033[0m\n" if code else line)
    return "".join(painted)


def format_bytes(data: bytes, name: str, options: Options) -> tuple[files.Source, str, Outcome]:
    """Format file contents; the outcome is "changed" or "unchanged", or SourceError or
    FormatError is raised."""
    source = files.decode(data)
    if name.endswith(".ipynb"):
        if options.line_ranges:
            raise api.FormatError("--line-ranges does not apply to notebooks")
        try:
            result = notebook.format_notebook(source.text, lambda cell: api.format_str(
                cell, add_fmt_tag=options.add_fmt_tag, safe=not options.fast,
                ast_check=options.ast_check))
        except notebook.NotebookError as error:
            raise api.FormatError(f"cannot format the notebook: {error}") from None
    else:
        result = api.format_str(source.text, add_fmt_tag=options.add_fmt_tag,
                                safe=not options.fast, line_ranges=options.line_ranges,
                                ast_check=options.ast_check)
    if result == source.text:
        return source, result, Outcome(name, "unchanged")
    diff = unified_diff(source.text, result, name, options.color) if options.diff else ""
    return source, result, Outcome(name, "changed", diff=diff)


def process_file(path: str, options: Options) -> Outcome:
    """Format one file in place (or only check or diff it)."""
    try:
        source, result, outcome = format_bytes(files.read(Path(path)), path, options)
        if outcome.status == "changed" and not (options.check or options.diff):
            files.replace(Path(path), files.encode(source, result))
        return outcome
    except Exception as error:  # keep going with the other files whatever happens here
        return failure(path, error)


def process_stdin(options: Options, name: str, passed_through: bool) -> Outcome:
    try:
        data = sys.stdin.buffer.read()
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
    if isinstance(error, (files.SourceError, api.FormatError)):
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


def main(argv: Sequence[str] | None = None) -> int:
    args = parse_arguments(argv)
    err = sys.stderr
    if not args.paths:
        print("No path provided. Nothing to do.", file=err)
        return EXIT_OK
    paths = [Path(p) for p in args.paths if p != "-"]
    missing = [str(p) for p in paths if not p.exists() and not p.is_symlink()]
    if missing:
        print(f"error: no such file or directory: {', '.join(missing)}", file=err)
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
            print(f"error: {error}", file=err)
            return EXIT_USAGE
        if args.verbose and not args.quiet:
            print(f"using configuration from {pyproject}", file=err)

    def setting(name: str, default: object = None) -> object:
        given = getattr(args, name.replace("-", "_"))
        return given if given is not None else settings.get(name, default)

    def pattern(name: str, default: str | None = None) -> re.Pattern[str] | None:
        text = setting(name, default)
        return re.compile(str(text)) if text else None

    force_exclude = setting("force-exclude")
    verbose = args.verbose and not args.quiet
    selection = sources.Selection(
        root=sources.project_root(common),
        include=cast(re.Pattern, pattern("include", sources.DEFAULT_INCLUDE)),
        exclude=pattern("exclude"), extend_exclude=pattern("extend-exclude"),
        force_exclude=re.compile(str(force_exclude)) if force_exclude else None,
        forced=force_exclude is not None,
        say=(lambda message: print(message, file=err)) if verbose else (lambda message: None),
    )
    workers = args.workers or cast(int, settings.get("workers", 0)) or os.cpu_count() or 1
    options = Options(check=args.check, diff=args.diff, color=args.color,
                      add_fmt_tag=bool(setting("add-fmt-tag", False)),
                      fast=bool(setting("fast", False)),
                      ast_check=bool(setting("ast-check", False)),
                      line_ranges=tuple(args.line_ranges))

    targets = [str(p) for p in selection.files(paths)]
    outcomes: list[Outcome] = []
    if "-" in args.paths:
        passed_through = args.stdin_filename is not None and not selection.named(
            Path(args.stdin_filename))
        outcomes.append(process_stdin(options, stdin_name, passed_through))
    if workers > 1 and len(targets) > 1:
        with ProcessPoolExecutor(max_workers=min(workers, len(targets))) as pool:
            chunk = max(1, len(targets) // (workers * 8))
            outcomes.extend(pool.map(process_file, targets, [options] * len(targets),
                                     chunksize=chunk))
    else:
        outcomes.extend(process_file(t, options) for t in targets)

    counts = {"changed": 0, "unchanged": 0, "failed": 0}
    out = sys.stdout
    for index, outcome in enumerate(outcomes):
        counts[outcome.status] += 1
        if outcome.status == "failed":
            print(f"error: cannot format {outcome.path}: {outcome.message}", file=err)
            continue
        if outcome.diff:
            out.write(outcome.diff)
            out.flush()
        from_stdin = index == 0 and "-" in args.paths
        if from_stdin and not (options.check or options.diff):
            sys.stdout.buffer.write(outcome.output)
            sys.stdout.buffer.flush()
        if args.quiet or (from_stdin and not (options.check or options.diff)):
            continue
        if outcome.status == "changed":
            verb = "would reformat" if options.check or options.diff else "reformatted"
            print(f"{verb} {outcome.path}", file=err)
        elif args.verbose:
            print(f"{outcome.path} already well formatted, good job.", file=err)
    if not args.quiet:
        print(summary(counts, options.check or options.diff), file=err)
    if counts["failed"]:
        return EXIT_FAILED
    if options.check and counts["changed"]:
        return EXIT_WOULD_CHANGE
    return EXIT_OK
