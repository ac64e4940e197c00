"""The command's settings: the command line merged once with the `[tool.marlet]` table of the
nearest pyproject.toml, into one typed value that the rest of the command takes."""

from __future__ import annotations

import argparse
import os
from pathlib import Path
from typing import Any, NamedTuple

from marlet import config, sources
from marlet.processing import Options


class Settings(NamedTuple):
    """Everything a run needs to know; the command line wins over the file."""

    paths: tuple[str, ...]
    options: Options
    include: str | None
    exclude: str | None
    extend_exclude: str | None
    force_exclude: str | None  # "" for the bare switch
    stdin_filename: str | None
    cache: bool
    workers: int
    quiet: bool
    verbose: bool  # and not quiet
    root: Path  # the project root
    pyproject: Path | None  # where the settings came from

    @classmethod
    def resolve(cls, args: argparse.Namespace) -> Settings:
        """The settings of a command line; ConfigError when a settings file is unusable."""
        paths = [Path(p) for p in args.paths if p != "-"]
        located = paths + ([Path(args.stdin_filename)] if args.stdin_filename else [])
        common = sources.common_folder(located)
        pyproject = config.find_pyproject(common)
        found: dict[str, Any] = config.load(pyproject) if pyproject is not None else {}

        def setting(name: str, default: Any = None) -> Any:
            given = getattr(args, name.replace("-", "_"))
            return given if given is not None else found.get(name, default)

        line_length = setting("line-length")
        if line_length is None:
            line_length = config.formatters_line_length(pyproject, common)
        options = Options(check=args.check, diff=args.diff, color=args.color,
                          add_fmt_tag=bool(setting("add-fmt-tag", False)),
                          fast=bool(setting("fast", False)),
                          ast_check=bool(setting("ast-check", False)),
                          line_ranges=tuple(args.line_ranges),
                          layout=setting("layout", "anchors"), line_length=line_length)
        return cls(paths=tuple(args.paths), options=options, include=setting("include"),
                   exclude=setting("exclude"), extend_exclude=setting("extend-exclude"),
                   force_exclude=setting("force-exclude"), stdin_filename=args.stdin_filename,
                   cache=bool(found.get("cache", True)) and not args.no_cache,
                   workers=args.workers or found.get("workers", 0) or os.cpu_count() or 1,
                   quiet=args.quiet, verbose=args.verbose and not args.quiet,
                   root=sources.project_root(common), pyproject=pyproject)
