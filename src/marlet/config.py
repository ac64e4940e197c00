"""Settings from the `[tool.marlet]` table of the nearest pyproject.toml."""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Any


class ConfigError(Exception):
    """The configuration file is unreadable or holds a setting marlet does not know."""


# Setting name -> expected type.
KNOWN = {"add-fmt-tag": bool, "ast-check": bool, "cache": bool, "exclude": str,
         "extend-exclude": str, "force-exclude": str, "include": str, "fast": bool,
         "workers": int, "layout": str, "line-length": int}
LAYOUTS = ("anchors", "tokens")
# The line length without a setting of marlet's, Black's or Ruff's: theirs.
DEFAULT_LINE_LENGTH = 88
REGEXES = ("exclude", "extend-exclude", "force-exclude", "include")


def find_pyproject(common: Path) -> Path | None:
    """The nearest pyproject.toml in `common` (the paths' common folder) or above it."""
    for folder in (common, *common.parents):
        candidate = folder / "pyproject.toml"
        if candidate.is_file():
            return candidate
    return None


def read_toml(path: Path) -> dict[str, Any]:
    """The document of a TOML file; ConfigError when it cannot be read."""
    if sys.version_info >= (3, 11):  # imported here: a run without settings needs neither
        import tomllib
    else:
        import tomli as tomllib
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        reason = error.strerror if isinstance(error, OSError) and error.strerror else error
        raise ConfigError(f"cannot read {path}: {reason}") from None


def load(pyproject: Path) -> dict[str, Any]:
    """The `[tool.marlet]` settings of `pyproject`, checked."""
    document = read_toml(pyproject)
    tool = document.get("tool", {})
    if not isinstance(tool, dict):
        raise ConfigError(f"{pyproject}: [tool] must be a table")
    table = tool.get("marlet", {})
    if not isinstance(table, dict):
        raise ConfigError(f"{pyproject}: [tool.marlet] must be a table")
    for key, value in table.items():
        expected = KNOWN.get(key)
        if expected is None:
            raise ConfigError(f"{pyproject}: unknown setting [tool.marlet] {key!r}")
        if not isinstance(value, expected) or (expected is int and isinstance(value, bool)):
            raise ConfigError(
                f"{pyproject}: [tool.marlet] {key} must be a {expected.__name__}"
            )
    for key in REGEXES:
        if key not in table:
            continue
        if key == "include" and not table[key]:
            raise ConfigError(f"{pyproject}: [tool.marlet] include must not be empty")
        try:
            re.compile(table[key])
        except re.error as error:
            raise ConfigError(f"{pyproject}: [tool.marlet] {key} is not a regex: {error}")
    for key in ("workers", "line-length"):
        if key in table and table[key] < 1:
            raise ConfigError(f"{pyproject}: [tool.marlet] {key} must be at least 1")
    if "layout" in table and table["layout"] not in LAYOUTS:
        raise ConfigError(f"{pyproject}: [tool.marlet] layout must be 'anchors' or 'tokens'")
    return dict(table)


def _line_length_in(table: object) -> int | None:
    value = table.get("line-length") if isinstance(table, dict) else None
    return value if isinstance(value, int) and not isinstance(value, bool) and value > 0 else None


def formatters_line_length(pyproject: Path | None, common: Path) -> int:
    """The line length that the project sets for Black (`[tool.black] line-length`), else for
    Ruff (`[tool.ruff]` in pyproject.toml, or the top level of the nearest ruff.toml or
    .ruff.toml at or above `common`), else 88. A file that cannot be read, or a value that is
    not a positive integer, is passed over: those are the other tools' to report."""
    if pyproject is not None:
        try:
            tool = read_toml(pyproject).get("tool", {})
        except ConfigError:
            tool = {}
        if isinstance(tool, dict):
            for name in ("black", "ruff"):
                found = _line_length_in(tool.get(name))
                if found is not None:
                    return found
    for folder in (common, *common.parents):
        for name in (".ruff.toml", "ruff.toml"):
            candidate = folder / name
            if candidate.is_file():
                try:
                    found = _line_length_in(read_toml(candidate))
                except ConfigError:
                    found = None
                return found if found is not None else DEFAULT_LINE_LENGTH
    return DEFAULT_LINE_LENGTH
