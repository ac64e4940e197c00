"""The `marlet` command: align Python files in place, or check or diff them."""

from __future__ import annotations

import os
import sys

from marlet import __version__, config, settings, sources
from marlet.mode import DEFAULT_LINE_LENGTH, FORMATTERS, LAYOUTS, Mode
from marlet.processing import WriteBack, process_file, process_stdin, read_stdin
from marlet.report import (EXIT_OK, EXIT_USAGE, Interrupted, Report, StopOnSignals, signal_name,
                           silence_stdout, tell, write_text)

TYPE_CHECKING = False
if TYPE_CHECKING:
    import argparse
    from pathlib import Path
    from typing import Any, Callable, NoReturn, Sequence

    from marlet import changes


# The exit status when the settings require another version of marlet, as Black's.
EXIT_WRONG_VERSION = 1
# Line numbers beyond this are refused when the option is parsed.
MAX_LINE = 2**31 - 1
# Below this many bytes in all, the files are formatted here: starting workers costs more.
POOL_BYTES = 2 * 1024 * 1024


def line_range(text: str) -> tuple[int, int]:
    import argparse
    import re

    match = re.fullmatch(r"(\d{1,10})-(\d{1,10})", text.strip())
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)) <= MAX_LINE:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not START-END with 1 <= START <= END <= {MAX_LINE}")
    return int(match.group(1)), int(match.group(2))


def lift_bare_force_exclude(argv: list[str]) -> list[str]:
    """`--force-exclude` takes a regex, as in Black; followed by "-" or by an existing file,
    it is the bare switch, and the file stays a path (pre-commit names Python scripts without
    a suffix too)."""
    out = list(argv)
    for i, arg in enumerate(out[:-1]):
        following = out[i + 1]
        if arg == "--force-exclude" and (following == "-" or os.path.isfile(following)):
            out[i] = "--force-exclude="
    if out and out[-1] == "--force-exclude":
        out[-1] = "--force-exclude="
    return out


def argument_parser() -> argparse.ArgumentParser:
    """The command's parser: it reads what the quick reading leaves (--help, --version, usage
    errors and the options a run of one file seldom has), with its messages."""
    import argparse
    from pathlib import Path

    class HelpFormatter(argparse.HelpFormatter):
        """argparse's formatter, told the terminal's width here: argparse finds it through
        shutil, whose import (with bz2 and lzma) costs every run a few milliseconds."""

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
                silence_stdout()
            parser.exit()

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
    parser.add_argument("--color", action=argparse.BooleanOptionalAction,
                        help="colour the diff, or not (default: on a terminal, unless NO_COLOR "
                        "is set or FORCE_COLOR says otherwise)")
    parser.add_argument("--add-fmt-tag", action=argparse.BooleanOptionalAction,
                        help="protect aligned runs with fmt: off / fmt: on comments that Black "
                        "and Ruff keep")
    parser.add_argument("--formatter", metavar="{" + ",".join(FORMATTERS) + "}",
                        help="format with Black or Ruff first, with their configuration for "
                        "each file, marlet's own fences and skips taken away before (default: "
                        "none, the alignment only)")
    parser.add_argument("--strip", action="store_true",
                        help="only take marlet's own fences and fmt: skip comments away")
    parser.add_argument("--layout", metavar="{" + ",".join(LAYOUTS) + "}",
                        help="anchors (default): keep each line as written and widen only the "
                        "gaps at anchors (=, the colon of annotations and dict entries, table "
                        "cells, trailing comments); tokens: make every token of a run a column")
    parser.add_argument("--line-length", metavar="N",
                        help="make no line wider than N columns (anchors layout; default: "
                        "Black's setting, else that of the Ruff configuration closest to each "
                        f"file, else {DEFAULT_LINE_LENGTH})")
    parser.add_argument("--align", metavar="KIND,...",
                        help="the kinds of anchors to line up (anchors layout): assignments, "
                        "annotations, dict-values, tables, comments (the default), and "
                        "defaults (the = after an annotation's type, as a second column)")
    parser.add_argument("--fast", action=argparse.BooleanOptionalAction,
                        help="skip the checks that the result means what the source means "
                        "and that a second pass changes nothing")
    parser.add_argument("--ast-check", action=argparse.BooleanOptionalAction,
                        help="check by comparing ASTs only (slower): code that does not parse "
                        "is refused even where its tokens stay the same")
    parser.add_argument("--line-ranges", action="append", type=line_range, default=[],
                        metavar="START-END",
                        help="align only runs that touch these lines (1-based, inclusive; "
                        "repeatable; one file or standard input only)")
    parser.add_argument("--since", metavar="REV",
                        help="align only the runs that touch lines changed since the git "
                        "revision REV (REV...: since its merge base with HEAD), in every file "
                        "that the change touches, untracked files included (default path: .)")
    parser.add_argument("--include", metavar="REGEX",
                        help=f"files to format in folders (default: {sources.DEFAULT_INCLUDE})")
    parser.add_argument("--exclude", metavar="REGEX",
                        help="skip files and folders found in folders whose path matches")
    parser.add_argument("--extend-exclude", metavar="REGEX",
                        help="like --exclude, in addition to it")
    parser.add_argument("--force-exclude", nargs="?", const="", metavar="REGEX",
                        help="like --exclude, and apply every exclusion (.gitignore included) "
                        "to paths named on the command line too")
    parser.add_argument("--stdin-filename", metavar="PATH",
                        help="the path of the file read from standard input, for "
                        "configuration, --force-exclude and messages")
    parser.add_argument("--cache", action=argparse.BooleanOptionalAction,
                        help="use and update the cache of formatted files (default), or not")
    parser.add_argument("-W", "--workers", metavar="N",
                        help="processes to use (default: the number of CPUs)")
    parser.add_argument("--config", metavar="PATH", type=Path,
                        help="take the settings from the [tool.marlet] table of this TOML file, "
                        "for every file, instead of the pyproject.toml closest to each file")
    parser.add_argument("--required-version", metavar="VERSION",
                        help="exit with 1 unless this is marlet VERSION (the whole version, or "
                        "its major number)")
    parser.add_argument("--show-settings", metavar="FILE", type=Path,
                        help="print the settings that FILE gets and where each comes from, "
                        "and exit")
    parser.add_argument("-q", "--quiet", action="store_true", help="print errors only")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list unchanged and skipped files")
    parser.add_argument("--version", action=ShowVersion, nargs=0,
                        help="show the version and the extension in use, and exit")
    return parser


class Arguments:
    """The command's arguments, by the names argparse gives them."""

    def __init__(self, values: dict[str, Any]) -> None:
        self.__dict__.update(values)

    if TYPE_CHECKING:
        def __getattr__(self, name: str) -> Any: ...

        def __setattr__(self, name: str, value: Any) -> None: ...


# What argparse leaves in the arguments for each option not given.
DEFAULTS: dict[str, Any] = {
    "paths": [], "check": False, "diff": False, "color": None, "add_fmt_tag": None,
    "formatter": None, "strip": False, "layout": None, "line_length": None, "align": None,
    "fast": None, "ast_check": None, "line_ranges": [], "include": None, "exclude": None,
    "extend_exclude": None, "force_exclude": None, "stdin_filename": None, "cache": None,
    "workers": None, "config": None, "required_version": None, "show_settings": None,
    "quiet": False, "verbose": False, "version": None, "since": None,
}
# The options the quick reading takes as they are spelled in full: switches (the value they
# set) and options with a value (--NAME=VALUE or --NAME VALUE).
SWITCHES: dict[str, tuple[str, bool]] = {
    "--check": ("check", True), "--diff": ("diff", True), "--strip": ("strip", True),
    "-q": ("quiet", True), "--quiet": ("quiet", True),
    "-v": ("verbose", True), "--verbose": ("verbose", True),
}
VALUED: dict[str, str] = {"-W": "workers"}
for _name, _setting in settings.TABLE.items():
    if "c" in _setting.where:
        if _setting.check is settings.boolean:
            SWITCHES[f"--{_name}"] = (_name.replace("-", "_"), True)
            SWITCHES[f"--no-{_name}"] = (_name.replace("-", "_"), False)
        else:
            VALUED[f"--{_name}"] = _name.replace("-", "_")


def quick_arguments(argv: list[str]) -> Arguments | None:
    """The arguments in `argv` as argparse reads them, read without it, or None when they hold
    anything but paths in one group and the options above, each spelled in full with a value
    that does not start with "-" (argparse reads the rest, and says what is wrong)."""
    values = {**DEFAULTS, "paths": [], "line_ranges": []}
    paths, after_paths = values["paths"], False
    i = 0
    while i < len(argv):
        arg = argv[i]
        i += 1
        if arg == "-" or not arg.startswith("-"):
            if after_paths:  # argparse takes one group of paths only
                return None
            paths.append(arg)
            continue
        after_paths = bool(paths)
        switch = SWITCHES.get(arg)
        if switch is not None:
            values[switch[0]] = switch[1]
            continue
        name, equals, value = arg.partition("=")
        dest = VALUED.get(name)
        if dest is None or (equals and not name.startswith("--")):
            return None
        if not equals:
            if i == len(argv) or argv[i].startswith("-"):
                return None
            value = argv[i]
            i += 1
        values[dest] = value
    return Arguments(values)


class _ReadAgain(Exception):
    """The quick reading found an error: argparse reads the arguments again and tells it."""


def _read_again(message: str) -> NoReturn:
    raise _ReadAgain(message)


def parse_arguments(argv: Sequence[str] | None) -> Arguments:
    arguments = lift_bare_force_exclude(list(sys.argv[1:] if argv is None else argv))
    quick = quick_arguments(arguments)
    if quick is not None:
        try:
            return finish_arguments(quick, _read_again)
        except _ReadAgain:
            pass
    parser = argument_parser()
    return finish_arguments(parser.parse_args(arguments, Arguments({})), parser.error)


def finish_arguments(args: Arguments, error: Callable[[str], NoReturn]) -> Arguments:
    """`args` with the settings given checked (`error` tells what is wrong, and exits)."""
    # The settings given, checked as [tool.marlet] and the server check theirs.
    args.given = {}
    for name, setting in settings.TABLE.items():
        value = getattr(args, name.replace("-", "_"), None) if "c" in setting.where else None
        if value is None:
            continue
        try:
            args.given[name] = settings.check(name, settings.from_text(name, value)
                                              if isinstance(value, str) else value)
        except settings.SettingError as refused:
            error(f"--{refused}")
    if args.since is not None:
        if args.line_ranges:
            error("--since and --line-ranges cannot be used together")
        if "-" in args.paths or args.stdin_filename is not None:
            error("--since takes files and folders, not standard input")
        args.paths = args.paths or ["."]
    if args.line_ranges and (len(args.paths) != 1 or os.path.isdir(args.paths[0])):
        error("--line-ranges needs exactly one file or standard input")
    if args.strip and args.given.get("formatter", "none") != "none":
        error("--strip takes no --formatter")
    if args.show_settings is not None and args.paths:
        error("--show-settings takes one file and no other paths")
    if args.stdin_filename is not None and "-" not in args.paths:
        args.paths.append("-")
    return args


def main(argv: Sequence[str] | None = None, *, exiting: bool = False) -> int:
    """The command; `exiting` when the process ends with it, so that a signal that comes
    after the run is still taken as during it (the exit status is the run's)."""
    args = parse_arguments(argv)
    with StopOnSignals(restore=not exiting) as stop:
        try:
            return run(args, stop, exiting)
        except Exception as failure:  # before any file was started
            signum = _interruption(failure)
            if signum is None:
                raise
            tell(f"marlet: stopped by {signal_name(signum)} before formatting anything")
            return 128 + signum


def _interruption(failure: BaseException) -> int | None:
    """The signal behind `failure`: an Interrupted, or one that an import (a native module's
    initialisation) or a library wrapped in its own exception."""
    seen: set[int] = set()
    cause: BaseException | None = failure
    while cause is not None and id(cause) not in seen:
        if isinstance(cause, Interrupted):
            return cause.signum
        seen.add(id(cause))
        cause = cause.__cause__ or cause.__context__
    return None


def use_color(chosen: bool | None) -> bool:
    """Whether diffs are coloured: as chosen (--color, --no-color, `color`), else not with
    NO_COLOR set, else with FORCE_COLOR set, else on a terminal that is not "dumb"."""
    if chosen is not None:
        return chosen
    if os.environ.get("NO_COLOR"):
        return False
    if os.environ.get("FORCE_COLOR"):
        return True
    if os.environ.get("TERM") == "dumb":
        return False
    try:
        return sys.stdout is not None and sys.stdout.isatty()
    except (AttributeError, ValueError):
        return False


def toml_value(value: object) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        import json  # only --show-settings needs it

        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(toml_value(item) for item in value) + "]"
    return str(value)


def show_settings(resolved: settings.Resolved, path: Path) -> int:
    """Prints the settings of the file at `path`, each with its origin, as TOML."""
    values, origins, marlet = resolved.settings_for(str(path))
    worked_out = {"include": sources.DEFAULT_INCLUDE, "workers": os.cpu_count() or 1}
    lines = []
    for name, setting in settings.TABLE.items():
        if "c" not in setting.where and "f" not in setting.where:
            continue
        value = values[name]
        if value is None and name in worked_out:
            value = worked_out[name]
        text = f"{name} = {toml_value(value)}" if value is not None else f"# {name} not set"
        lines.append((text, origins[name]))
    width = max(len(text) for text, _ in lines)
    reasons: list[str] = []
    common = sources.common_folder([path])
    selection = sources.Selection.from_settings(
        sources.project_root(common), include=values["include"], exclude=values["exclude"],
        extend_exclude=values["extend-exclude"], force_exclude=values["force-exclude"],
        forced=True, say=reasons.append)
    selection.rules_of = resolved.selection_rules
    named = selection.named(path)
    include = selection.rules(os.path.dirname(os.path.abspath(path)))[0]
    included = named and include.search(selection.shown(path, False)) is not None
    head = [f"# settings of {path}", f"# configuration: {marlet or 'none'}",
            "# formatted when found in a folder" if included else
            f"# {reasons[0] if reasons else f'{path} ignored: does not match include'}"]
    text = "\n".join([*head, *(f"{text:<{width}}  # {origin}" for text, origin in lines)])
    write_text(sys.stdout, text + "\n")
    return EXIT_OK


def changed_only(candidates: list[sources.Found], changed: dict[str, changes.Ranges],
                 mode_for: Callable[[str], Mode], since: str, say: Callable[[str], None],
                 ) -> tuple[list[sources.Found], Callable[[str], Mode]]:
    """The files among `candidates` that changed since `since`, and the mode of each, which
    lets only the runs that touch its changed lines change (a file that git does not track
    yet is new in every line)."""
    kept, modes = [], {}
    for found in candidates:
        ranges = changed.get(os.path.realpath(found.absolute), ())
        if ranges == ():
            say(f"{found.path} ignored: unchanged since {since}")
            continue
        mode = mode_for(found.path)
        if ranges is not None:
            if found.path.endswith(".ipynb"):
                say(f"{found.path} ignored: a notebook is formatted whole, not by the lines "
                    f"that changed")
                continue
            mode = mode._replace(line_ranges=tuple(ranges))
        kept.append(found)
        modes[found.path] = mode
    return kept, modes.__getitem__


def collect_again() -> None:
    """Garbage collection back on (the command's entry leaves it off while it starts), for
    the objects that formatting makes; what was made before stays out of its way."""
    import gc

    if not gc.isenabled():
        gc.freeze()
        gc.enable()


def run(args: Arguments, stop: StopOnSignals, exiting: bool = False) -> int:
    if args.show_settings is not None:
        args.paths = [str(args.show_settings)]
    if not args.paths:
        tell("No path provided. Nothing to do.")
        return EXIT_OK
    paths = [sources.as_path(p) for p in args.paths if p != "-"]
    missing = [p for p in paths if not os.path.lexists(p)]
    if missing:
        tell(f"error: no such file or directory: {', '.join(missing)}")
        return EXIT_USAGE
    located = paths + ([sources.as_path(args.stdin_filename)] if args.stdin_filename else [])
    common = sources.common_folder(located)
    try:
        resolved = settings.Resolved(args.given, common, tuple(args.line_ranges),
                                     config_file=args.config)
    except config.VersionMismatch as error:
        tell(f"error: {error}")
        return EXIT_WRONG_VERSION
    except config.ConfigError as error:
        tell(f"error: {error}")
        return EXIT_USAGE
    if args.show_settings is not None:
        if args.show_settings.is_dir():
            tell(f"error: --show-settings takes a file, not the folder {args.show_settings}")
            return EXIT_USAGE
        try:
            return show_settings(resolved, args.show_settings)
        except config.ConfigError as error:
            tell(f"error: {error}")
            return EXIT_USAGE
    verbose = args.verbose and not args.quiet
    if verbose and resolved.pyproject is not None:
        tell(f"using configuration from {resolved.pyproject}")
    values = resolved.values
    mode_for: Callable[[str], Mode] = resolved.mode_for
    formatter = "none" if args.strip else values["formatter"]
    if args.strip:
        stripping = resolved.mode._replace(formatter="none", strip=True)
        mode_for = lambda path: stripping  # noqa: E731
    elif formatter != "none":
        from marlet import formatters, step

        try:
            step.check_installed(formatter)
        except formatters.FormatterError as error:
            tell(f"error: {error}")
            return EXIT_USAGE
    root = sources.project_root(common)
    selection = sources.Selection.from_settings(
        root, include=values["include"], exclude=values["exclude"],
        extend_exclude=values["extend-exclude"], force_exclude=values["force-exclude"],
        forced=values["force-exclude"] is not None,
        say=tell if verbose else (lambda message: None))
    selection.rules_of = resolved.selection_rules  # each folder's own, as each file's mode
    selection.listed = resolved.listed  # a folder without configuration files inherits
    write_back = WriteBack(args.check, args.diff, args.diff and use_color(values["color"]))
    report = Report(write_back, quiet=args.quiet, verbose=verbose)
    use_cache = values["cache"] and not args.diff and not args.line_ranges \
        and args.since is None
    cache = walk_cache = None
    if use_cache and formatter == "none" and not args.strip and len(args.paths) == 1 \
            and paths and os.path.isdir(paths[0]):
        # A walk of one folder keeps what it saw in the cache of the folder's mode, and a
        # repeat walk lists again only the folders that changed.
        from marlet.cache import RunCache

        cache = RunCache(__version__, root)
        walk_cache = cache.of_mode(resolved.mode)
        selection.remember, selection.recalled = True, walk_cache.walk
        selection.elide = not verbose  # files as the cache has them are only counted
    # Every file's configuration is read before any file is touched: a file that cannot be
    # used, or that asks for another version, stops the run here.
    try:
        with stop.interruptible():  # nothing is written while the folders are searched
            candidates = selection.files(paths)
        groups = selection.groups if formatter == "none" else None
        elided = selection.elided
        if groups is not None:  # the files of each folder found, together
            for start, _ in groups:
                mode_for(candidates[start].path)
        for each in elided:
            mode_for(each.path)
        last = None
        for found in candidates if groups is None else ():
            # The files of a folder have its mode, unless a formatter's settings differ by
            # the kind of file.
            path = found.path
            if formatter == "none" and os.altsep is None:
                named = path[:path.rfind(os.sep) + 1]
                if named == last:
                    continue
                last = named
            mode_for(path)
        if formatter != "none" and args.stdin_filename:
            mode_for(args.stdin_filename)
    except config.VersionMismatch as error:
        tell(f"error: {error}")
        return EXIT_WRONG_VERSION
    except config.ConfigError as error:
        tell(f"error: {error}")
        return EXIT_USAGE
    except Exception as error:  # the formatter's own configuration cannot be read
        loaded = sys.modules.get("marlet.formatters")
        if loaded is None or not isinstance(error, loaded.FormatterError):
            raise
        tell(f"error: {error}")
        return EXIT_USAGE
    total = len(candidates) + sum(each.count for each in elided)
    if args.since is not None:
        from marlet import changes

        try:
            changed = changes.changed_lines(args.since, str(common))
        except changes.GitError as error:
            tell(f"error: {error}")
            return EXIT_USAGE
        candidates, mode_for = changed_only(candidates, changed, mode_for, args.since,
                                            tell if verbose else (lambda message: None))
        total = len(candidates)
    kept = candidates
    # One file (an editor's save) is quicker read than looked up.
    if (total > 1 or elided) and use_cache:
        if cache is None:
            from marlet.cache import RunCache

            cache = RunCache(__version__, root)
        elif walk_cache is not None:
            walk_cache.walk = selection.found
        kept, skipped, formatted = cache.filter(candidates, mode_for, args.check, verbose,
                                                groups if args.since is None else None,
                                                elided, walk_cache)
        report.add_cached(skipped, formatted)
    else:
        cache = None
    if exiting and (kept or "-" in args.paths):
        collect_again()
    if "-" in args.paths:
        stdin_name = args.stdin_filename or "-"
        passed_through = args.stdin_filename is not None and not selection.named(
            sources.as_path(args.stdin_filename))
        with stop.interruptible():  # nor while standard input is read
            data = read_stdin()
        report.add(process_stdin(data, mode_for(stdin_name), write_back, stdin_name,
                                 passed_through), from_stdin=True)
    size = sum(found.info.st_size for found in kept if found.info is not None)
    workers = values["workers"] or os.cpu_count() or 1
    if formatter == "ruff" and len(kept) > 1 and not args.line_ranges:
        with stop.interruptible():  # nothing is written while Ruff formats the tree ahead
            step.format_ahead([found.path for found in kept], workers)
    # Black takes far longer than the alignment: its files are worth workers however few.
    heavy = formatter == "black"
    if workers > 1 and len(kept) > 1 and (size >= POOL_BYTES or heavy):
        from marlet.workers import run_in_pool

        run_in_pool(kept, mode_for, write_back, workers, report, cache, stop, heavy)
    else:
        for found in kept:
            if stop.signum is not None or report.output_broken:
                break
            outcome = process_file(found.path, mode_for(found.path), write_back,
                                   cache.known(found.path) if cache else None,
                                   cache is not None)
            if cache is not None:
                cache.add(outcome.path, outcome.entry)
            report.add(outcome)
    if cache is not None:
        cache.write()
    return report.finish(stop.signum, total)
