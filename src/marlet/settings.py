"""Settings: one table of their names, checks and defaults, and the resolver that the command,
the `[tool.marlet]` table of pyproject.toml and the language server's client settings share,
so that each of them takes the same values and refuses a bad one with the same message."""

from __future__ import annotations

import os

from marlet.mode import (ALIGN_KINDS, DEFAULT_ALIGN, DEFAULT_LINE_LENGTH, LAYOUTS,
                         MAX_LINE_LENGTH, Mode)

TYPE_CHECKING = False
if TYPE_CHECKING:
    from pathlib import Path
    from typing import Any, Callable, Sequence

    # A check answers None for a value the setting takes, else why it does not take it.
    Check = Callable[[object], "str | None"]


class SettingError(ValueError):
    """A setting's value is not one it takes; the message is "<name> <reason>"."""

    def __init__(self, name: str, reason: str) -> None:
        super().__init__(f"{name} {reason}")
        self.name = name
        self.reason = reason


def boolean(value: object) -> str | None:
    return None if type(value) is bool else "must be a boolean"


def integer(low: int, high: int | None = None) -> Check:
    def check(value: object) -> str | None:
        if type(value) is not int:
            return "must be an integer"
        if value < low:
            return f"must be at least {low}"
        if high is not None and value > high:
            return f"must be at most {high}"
        return None

    return check


def one_of(*choices: str) -> Check:
    said = " or ".join(repr(choice) for choice in choices)
    return lambda value: None if value in choices and type(value) is str else f"must be {said}"


def kinds(value: object) -> str | None:
    """The check of `align`: a list of the names of kinds of anchors."""
    if type(value) not in (list, tuple) or any(type(name) is not str for name in value):
        return f"must be a list of kinds ({', '.join(ALIGN_KINDS)})"
    for name in value:
        if name not in ALIGN_KINDS:
            return f"has no kind {name!r} (kinds: {', '.join(ALIGN_KINDS)})"
    return None


def align_kinds(names: Sequence[str]) -> tuple[str, ...]:
    """The kinds in `names` (which `kinds` takes), as a Mode holds them: in table order."""
    taken = tuple(kind for kind in ALIGN_KINDS if kind in names)
    return DEFAULT_ALIGN if taken == DEFAULT_ALIGN else taken


def regex(empty: bool = True) -> Check:
    def check(value: object) -> str | None:
        if type(value) is not str:
            return "must be a string"
        if not value and not empty:
            return "must not be empty"
        import re

        try:
            re.compile(value)
        except re.error as error:
            return f"is not a regex: {error}"
        return None

    return check


class Setting:
    """A setting's check, its default, and where it is taken: "c" on the command line, "f" in
    [tool.marlet], "s" from the language server's client."""

    __slots__ = ("check", "default", "where")

    def __init__(self, check: Check, default: Any, where: str) -> None:
        self.check, self.default, self.where = check, default, where


# Every setting, by the name it has in [tool.marlet] and in the client's settings (the command
# line's option is "--" and the name). A default of None is worked out by the resolver.
TABLE = {
    "layout": Setting(one_of(*LAYOUTS), "anchors", "cfs"),
    "line-length": Setting(integer(1, MAX_LINE_LENGTH), None, "cfs"),
    "align": Setting(kinds, list(DEFAULT_ALIGN), "cfs"),
    "add-fmt-tag": Setting(boolean, False, "cfs"),
    "fast": Setting(boolean, False, "cfs"),
    "ast-check": Setting(boolean, False, "cfs"),
    "include": Setting(regex(empty=False), None, "cf"),
    "exclude": Setting(regex(), None, "cf"),
    "extend-exclude": Setting(regex(), None, "cf"),
    "force-exclude": Setting(regex(), None, "cf"),  # "" for the bare switch
    "workers": Setting(integer(1), None, "cf"),
    "cache": Setting(boolean, True, "f"),
    "show-messages": Setting(boolean, True, "s"),
}


def check(name: str, value: object) -> object:
    """`value` if setting `name` takes it; SettingError otherwise."""
    reason = TABLE[name].check(value)
    if reason is not None:
        raise SettingError(name, reason)
    return value


def check_mode(mode: Mode) -> Mode:
    """`mode` if its settings take their values; ValueError naming the argument otherwise."""
    layout, line_length, align = mode.layout, mode.line_length, mode.align
    if _layout(layout) is None and _line_length(line_length) is None and (
            align is DEFAULT_ALIGN or _kinds(align) is None):
        return mode if align is DEFAULT_ALIGN else mode._replace(align=align_kinds(align))
    for name, value in (("layout", layout), ("line_length", line_length), ("align", align)):
        reason = TABLE[name.replace("_", "-")].check(value)
        if reason is not None:
            raise ValueError(f"{name} {reason}, not {value!r}")
    raise AssertionError(mode)  # some check refused a value


_layout, _line_length, _kinds = (TABLE["layout"].check, TABLE["line-length"].check,
                                 TABLE["align"].check)


def from_text(name: str, text: str) -> object:
    """The value that a setting's text on the command line stands for."""
    if name in INTEGERS:
        try:
            return int(text)
        except ValueError:
            pass
    if name in LISTS:
        return [item.strip() for item in text.split(",")] if text.strip() else []
    return text


# The settings whose text on the command line is read as a number.
INTEGERS = ("line-length", "workers")
# The settings whose text on the command line is a comma-separated list ("" for none).
LISTS = ("align",)


def from_file(pyproject: Path, document: dict[str, Any]) -> dict[str, Any]:
    """The `[tool.marlet]` settings of `pyproject` (whose contents are `document`), checked;
    ConfigError when they are not usable."""
    from marlet import config

    table = config.tool_table(pyproject, document, "marlet")
    for key, value in table.items():
        setting = TABLE.get(key)
        if setting is None or "f" not in setting.where:
            raise config.ConfigError(f"{pyproject}: unknown setting [tool.marlet] {key!r}")
        try:
            check(key, value)
        except SettingError as error:
            raise config.ConfigError(f"{pyproject}: [tool.marlet] {error}") from None
    return table


def from_client(value: object) -> tuple[dict[str, Any], list[str]]:
    """The settings in what a language client sent (the settings themselves, or an object
    with a "marlet" member that holds them), and a complaint for each one not taken."""
    if isinstance(value, dict) and isinstance(value.get("marlet"), dict):
        value = value["marlet"]
    if not isinstance(value, dict):
        return {}, []
    taken: dict[str, Any] = {}
    complaints = []
    for key, setting in value.items():
        known = TABLE.get(key)
        if known is None or "s" not in known.where:
            complaints.append(f"unknown setting {key!r}")
            continue
        try:
            taken[key] = check(key, setting)
        except SettingError as error:
            complaints.append(f"setting {error}")
    return taken, complaints


class Resolved:
    """The settings that hold for the files below one folder: those given (on the command
    line or by the client) over the nearest pyproject.toml's `[tool.marlet]` over the
    defaults; and each file's mode, whose line length comes, without a setting of marlet's,
    from Black's setting in that pyproject.toml or else from Ruff's configuration of the
    file. `line_ranges` are the lines that may change, in every file."""

    def __init__(self, given: dict[str, Any], folder: Path | None,
                 line_ranges: tuple[tuple[int, int], ...] = ()) -> None:
        from marlet import config

        self.pyproject = config.find_pyproject(folder) if folder is not None else None
        document = config.read_toml(self.pyproject) if self.pyproject is not None else {}
        values = {name: setting.default for name, setting in TABLE.items()}
        if self.pyproject is not None:
            values.update(from_file(self.pyproject, document))
        values.update(given)
        self.values = values
        line_length = values["line-length"]
        if line_length is None:
            line_length = config.black_line_length(document)
        self._ruff = config.RuffLineLengths() if line_length is None else None
        self.mode = Mode(layout=values["layout"],
                         line_length=line_length or DEFAULT_LINE_LENGTH,
                         add_fmt_tag=values["add-fmt-tag"], safe=not values["fast"],
                         line_ranges=line_ranges, ast_check=values["ast-check"],
                         align=align_kinds(values["align"]))
        self._modes = {self.mode.line_length: self.mode}

    def mode_for(self, path: str) -> Mode:
        """The mode of the file at `path`."""
        if self._ruff is None:
            return self.mode
        line_length = self._ruff.of_folder(os.path.dirname(os.path.abspath(path)))
        mode = self._modes.get(line_length)
        if mode is None:
            mode = self._modes[line_length] = self.mode._replace(line_length=line_length)
        return mode
