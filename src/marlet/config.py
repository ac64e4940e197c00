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
         "workers": int}
REGEXES = ("exclude", "extend-exclude", "force-exclude", "include")


def find_pyproject(common: Path) -> Path | None:
    """The nearest pyproject.toml in `common` (the paths' common folder) or above it."""
    for folder in (common, *common.parents):
        candidate = folder / "pyproject.toml"
        if candidate.is_file():
            return candidate
    return None


def load(pyproject: Path) -> dict[str, Any]:
    """The `[tool.marlet]` settings of `pyproject`, checked."""
    if sys.version_info >= (3, 11):  # imported here: a run without settings needs neither
        import tomllib
    else:
        import tomli as tomllib
    try:
        with open(pyproject, "rb") as f:
            document = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        reason = error.strerror if isinstance(error, OSError) and error.strerror else error
        raise ConfigError(f"cannot read {pyproject}: {reason}") from None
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
    if "workers" in table and table["workers"] < 1:
        raise ConfigError(f"{pyproject}: [tool.marlet] workers must be at least 1")
    return dict(table)
