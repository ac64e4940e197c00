"""The configuration files: the nearest pyproject.toml, and the line lengths that Black and
Ruff are configured with."""

from __future__ import annotations

import os
import sys

from marlet.mode import DEFAULT_LINE_LENGTH

TYPE_CHECKING = False
if TYPE_CHECKING:
    from pathlib import Path
    from typing import Any


class ConfigError(Exception):
    """The configuration file is unreadable or holds a setting marlet does not take."""


class VersionMismatch(ConfigError):
    """The settings require another version of marlet."""


# The documents read, by path, with the size and time they were read at: marlet's settings
# and Ruff's line length may come from one pyproject.toml, which is parsed once.
_documents: dict[str, tuple[tuple[int, int], dict[str, Any]]] = {}


def read_toml(path: Path | str) -> dict[str, Any]:
    """The document of a TOML file (not to be changed: it is shared by every reader of the
    file); ConfigError when it cannot be read."""
    try:
        with open(path, "rb") as f:
            info = os.fstat(f.fileno())
            seen = (info.st_size, info.st_mtime_ns)
            known = _documents.get(os.fspath(path))
            if known is not None and known[0] == seen:
                return known[1]
            data = f.read()
    except OSError as error:
        raise ConfigError(f"cannot read {path}: {error.strerror or error}") from None
    from marlet import plaintoml

    try:
        document = plaintoml.loads(data.decode("utf-8"))
    except UnicodeDecodeError:
        document = None
    if document is None:  # imported here: most files are read without it
        if sys.version_info >= (3, 11):
            import tomllib
        else:
            import tomli as tomllib
        try:
            document = tomllib.loads(data.decode("utf-8"))
        except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
            raise ConfigError(f"cannot read {path}: {error}") from None
    _documents[os.fspath(path)] = (seen, document)
    return document


def tool_table(pyproject: Path | str, document: dict[str, Any], name: str) -> dict[str, Any]:
    """The `[tool.<name>]` table of a pyproject.toml's document (empty when there is none);
    ConfigError when it is not a table."""
    tool = document.get("tool", {})
    if not isinstance(tool, dict):
        raise ConfigError(f"{pyproject}: [tool] must be a table")
    table = tool.get(name, {})
    if not isinstance(table, dict):
        raise ConfigError(f"{pyproject}: [tool.{name}] must be a table")
    return table


def _line_length(value: object) -> int | None:
    """A line length another tool is set to, if marlet takes it: a value that it does not
    take is passed over, as is a file that cannot be read; those are the tool's to report."""
    from marlet.settings import TABLE  # here: the settings read this module

    if type(value) is int and TABLE["line-length"].check(value) is None:
        return value
    return None


def black_line_length(document: dict[str, Any]) -> int | None:
    """The line length of `[tool.black]` in a pyproject.toml's document, if set: Black takes
    `line-length` and `line_length` alike, the last one written."""
    tool = document.get("tool")
    table = tool.get("black") if isinstance(tool, dict) else None
    if not isinstance(table, dict):
        return None
    found = None
    for key, value in table.items():
        if key in ("line-length", "line_length"):
            found = value
    return _line_length(found)


def ruff_settings_in(folder: str) -> tuple[dict[str, Any] | None, str | None]:
    """The settings of Ruff's configuration file in `folder`, as Ruff picks it: .ruff.toml,
    else ruff.toml, else a pyproject.toml with a `[tool.ruff]` table, and that file's path;
    (None, None) when there is none. A file that cannot be read gives no settings."""
    for name in (".ruff.toml", "ruff.toml"):
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            try:
                return read_toml(candidate), candidate
            except ConfigError:
                return {}, candidate
    candidate = os.path.join(folder, "pyproject.toml")
    if os.path.isfile(candidate):
        try:
            tool = read_toml(candidate).get("tool")
        except ConfigError:
            return None, None
        table = tool.get("ruff") if isinstance(tool, dict) else None
        if isinstance(table, dict):
            return table, candidate
    return None, None


class RuffLineLengths:
    """The line length Ruff takes for the files of each folder: that of the configuration
    closest to the folder, or Ruff's default (88) when that configuration sets none or when
    there is no configuration."""

    def __init__(self) -> None:
        self._known: dict[str, tuple[int, str | None]] = {}

    def of_folder(self, folder: str) -> int:
        return self.of_folder_with_origin(folder)[0]

    def of_folder_with_origin(self, folder: str) -> tuple[int, str | None]:
        """The line length and the configuration file it comes from (None: Ruff's default
        without a configuration file)."""
        known = self._known
        found = known.get(folder)
        if found is not None:
            return found
        walked = []
        while True:
            found = known.get(folder)
            if found is not None:
                break
            walked.append(folder)
            settings, origin = ruff_settings_in(folder)
            if settings is not None:
                found = (_line_length(settings.get("line-length")) or DEFAULT_LINE_LENGTH,
                         origin)
                break
            parent = os.path.dirname(folder)
            if parent == folder:
                found = (DEFAULT_LINE_LENGTH, None)
                break
            folder = parent
        for each in walked:
            known[each] = found
        return found
