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
from typing import Iterator, Sequence, cast

import _marlet

from marlet import __version__, api, config, files

SKIPPED_FOLDERS = frozenset(
    {".git", ".hg", ".venv", "venv", "__pycache__", "build", "dist", ".tox", ".nox",
     "node_modules"}
)
SUFFIXES = (".py", ".pyi")

EXIT_OK, EXIT_WOULD_CHANGE, EXIT_USAGE, EXIT_FAILED = 0, 1, 2, 123


@dataclass(frozen=True)
class Options:
    check: bool
    diff: bool
    color: bool
    add_fmt_tag: bool
    fast: bool


@dataclass(frozen=True)
class Outcome:
    """What happened to one file: "changed", "unchanged" or "failed"."""

    path: str
    status: str
    message: str = ""
    diff: str = ""
    output: bytes = b""  # the reformatted bytes of standard input


def parse_arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="marlet",
        description="Line up runs of similar Python lines into columns.",
        epilog="Exit status: 0 done, 1 --check found files to change, 2 usage error, "
        "123 a file failed.",
    )
    parser.add_argument("paths", nargs="*", metavar="PATH",
                        help="files or folders to format; - reads standard input")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 if any file would change")
    parser.add_argument("--diff", action="store_true",
                        help="write nothing; print a unified diff of the changes")
    parser.add_argument("--color", action="store_true", help="colour the diff")
    parser.add_argument("--add-fmt-tag", action="store_true", default=None,
                        help="fence aligned runs with fmt: off / fmt: on comments")
    parser.add_argument("--fast", action="store_true",
                        help="skip the check that the result has the same AST")
    parser.add_argument("--exclude", metavar="REGEX",
                        help="skip files and folders whose /-prefixed path matches REGEX")
    parser.add_argument("-W", "--workers", type=int, metavar="N",
                        help="processes to use (default: the number of CPUs)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print errors only")
    parser.add_argument("-v", "--verbose", action="store_true", help="also list unchanged files")
    parser.add_argument("--version", action="version",
                        version=f"marlet {__version__} ({_marlet.__file__})")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.exclude is not None:
        try:
            re.compile(args.exclude)
        except re.error as error:
            parser.error(f"--exclude is not a regular expression: {error}")
    return args


def discover(paths: list[Path], exclude: re.Pattern[str] | None) -> Iterator[Path]:
    """The files to format: files given by name, and *.py / *.pyi found under folders."""
    for path in paths:
        if not path.is_dir():
            yield path
            continue
        for folder, subfolders, names in os.walk(path):
            relative = Path(folder).relative_to(path)
            kept = []
            for name in sorted(subfolders):
                shown = "/" + (relative / name).as_posix() + "/"
                if name in SKIPPED_FOLDERS or (exclude and exclude.search(shown)):
                    continue
                kept.append(name)
            subfolders[:] = kept
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                if exclude and exclude.search("/" + (relative / name).as_posix()):
                    continue
                yield Path(folder) / name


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
    result = api.format_str(source.text, add_fmt_tag=options.add_fmt_tag, safe=not options.fast)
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


def process_stdin(options: Options) -> Outcome:
    try:
        data = sys.stdin.buffer.read()
        source, result, outcome = format_bytes(data, "-", options)
        return Outcome("-", outcome.status, diff=outcome.diff,
                       output=files.encode(source, result))
    except Exception as error:
        return failure("-", error)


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
    missing = [str(p) for p in paths if not p.exists()]
    if missing:
        print(f"error: no such file or directory: {', '.join(missing)}", file=err)
        return EXIT_USAGE

    settings: dict[str, object] = {}
    pyproject = config.find_pyproject(paths)
    if pyproject is not None:
        try:
            settings = config.load(pyproject)
        except config.ConfigError as error:
            print(f"error: {error}", file=err)
            return EXIT_USAGE
        if args.verbose and not args.quiet:
            print(f"using configuration from {pyproject}", file=err)
    add_fmt_tag = args.add_fmt_tag if args.add_fmt_tag is not None else settings.get(
        "add-fmt-tag", False)
    exclude_text = args.exclude if args.exclude is not None else settings.get("exclude")
    exclude = re.compile(str(exclude_text)) if exclude_text else None
    workers = args.workers or cast(int, settings.get("workers", 0)) or os.cpu_count() or 1
    options = Options(check=args.check, diff=args.diff, color=args.color,
                      add_fmt_tag=bool(add_fmt_tag), fast=args.fast)

    targets = [str(p) for p in discover(paths, exclude)]
    outcomes: list[Outcome] = []
    if "-" in args.paths:
        outcomes.append(process_stdin(options))
    if workers > 1 and len(targets) > 1:
        with ProcessPoolExecutor(max_workers=min(workers, len(targets))) as pool:
            chunk = max(1, len(targets) // (workers * 8))
            outcomes.extend(pool.map(process_file, targets, [options] * len(targets),
                                     chunksize=chunk))
    else:
        outcomes.extend(process_file(t, options) for t in targets)

    counts = {"changed": 0, "unchanged": 0, "failed": 0}
    out = sys.stdout
    for outcome in outcomes:
        counts[outcome.status] += 1
        if outcome.status == "failed":
            print(f"error: cannot format {outcome.path}: {outcome.message}", file=err)
            continue
        if outcome.diff:
            out.write(outcome.diff)
            out.flush()
        if outcome.path == "-" and not (options.check or options.diff):
            sys.stdout.buffer.write(outcome.output)
            sys.stdout.buffer.flush()
        if args.quiet or outcome.path == "-":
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
