"""Settings: one table of their names, checks and defaults, and the resolver that the command,
the `[tool.marlet]` table of pyproject.toml and the language server's client settings share,
so that each of them takes the same values and refuses a bad one with the same message."""

from __future__ import annotations

import os
import sys

from marlet.mode import (ALIGN_KINDS, DEFAULT_ALIGN, DEFAULT_LINE_LENGTH, FORMATTERS, LAYOUTS,
                         MAX_LINE_LENGTH, Mode)

TYPE_CHECKING = False
if TYPE_CHECKING:
    from pathlib import Path
    from typing import Any, Callable, Sequence

    from marlet import sources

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


def version(value: object) -> str | None:
    if type(value) is int and value >= 0 or type(value) is str and value.strip():
        return None
    return "must be a version such as '1' or '1.2.0'"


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
    "formatter": Setting(one_of(*FORMATTERS), "none", "cfs"),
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
    "cache": Setting(boolean, True, "cf"),
    "color": Setting(boolean, None, "cf"),  # None: worked out from the environment
    "required-version": Setting(version, None, "cf"),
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
    layout, line_length, formatter, align = (mode.layout, mode.line_length, mode.formatter,
                                             mode.align)
    if _layout(layout) is None and _line_length(line_length) is None \
            and _formatter(formatter) is None and (align is DEFAULT_ALIGN or _kinds(align) is None):
        return mode if align is DEFAULT_ALIGN else mode._replace(align=align_kinds(align))
    for name, value in (("layout", layout), ("line_length", line_length),
                        ("formatter", formatter), ("align", align)):
        reason = TABLE[name.replace("_", "-")].check(value)
        if reason is not None:
            raise ValueError(f"{name} {reason}, not {value!r}")
    raise AssertionError(mode)  # some check refused a value


_layout, _line_length = TABLE["layout"].check, TABLE["line-length"].check
_formatter, _kinds = TABLE["formatter"].check, TABLE["align"].check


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


def from_file(pyproject: Path | str, document: dict[str, Any]) -> dict[str, Any]:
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
    """The settings that hold for each file: those given (on the command line or by the
    client) over the `[tool.marlet]` table closest to the file (or that of `config_file`, for
    every file) over the defaults; and each file's mode, whose line length comes, without a
    setting of marlet's, from the closest `[tool.black]` table or else from Ruff's
    configuration of the file. `values`, `pyproject` and `mode` are those of `folder` (the
    paths' common folder): the settings of the run itself (which files, how many workers,
    the cache) are taken there. `line_ranges` are the lines that may change, in every file.
    `given_by` names the given settings' origin in `settings_for()`."""

    def __init__(self, given: dict[str, Any], folder: str | os.PathLike[str] | None,
                 line_ranges: tuple[tuple[int, int], ...] = (),
                 config_file: Path | None = None,
                 given_by: str = "the command line") -> None:
        from marlet import config

        self.given, self.given_by, self.line_ranges = given, given_by, line_ranges
        self._documents: dict[str, dict[str, Any]] = {}
        self._tables: dict[str, tuple[str | None, str | None]] = {}  # folder: (marlet, black)
        self._folders: dict[str | None, _Folder] = {}
        self._modes: dict[Mode, Mode] = {}
        self._rules: dict[tuple[str | None, ...], sources.Rules] = {}
        self._by_name: dict[str, Mode] = {}  # the folder part of a path as given: its mode
        # The folders whose listing is known (a folder walk's): whether each holds a
        # configuration file; one that does not has the settings of the folder above.
        self.listed: dict[str, bool] = {}
        self._cwd: str | None = None  # the working folder, once asked for
        self._formatted: dict[tuple[Mode, str, str], Mode] = {}  # with the formatter's key
        step = sys.modules.get("marlet.step")
        if step is not None:
            step.forget()  # the formatters' configuration is read anew
        self._ruff = config.RuffLineLengths()
        self._config_file: str | None = None
        if config_file is not None:
            self._config_file = str(config_file)
            config.tool_table(config_file, self._document(self._config_file), "marlet")
        here = self._folder(str(folder) if folder is not None else None)
        self.values, self.mode = here.values, here.mode
        self.pyproject = here.marlet

    def _document(self, path: str) -> dict[str, Any]:
        from marlet import config

        document = self._documents.get(path)
        if document is None:
            document = self._documents[path] = config.read_toml(path)
        return document

    def _closest(self, folder: str) -> tuple[str | None, str | None]:
        """The pyproject.toml files closest to `folder` (at it or above) that hold a
        `[tool.marlet]` and a `[tool.black]` table, None where there is none."""
        found = self._tables.get(folder)
        if found is not None:
            return found
        marlet = black = None
        candidate = os.path.join(folder, "pyproject.toml")
        if os.path.isfile(candidate):
            from marlet import config

            document = self._document(candidate)
            config.tool_table(candidate, document, "marlet")  # a [tool] that is no table
            tool = document.get("tool", {})
            marlet = candidate if "marlet" in tool else None
            black = candidate if "black" in tool else None
        parent = os.path.dirname(folder)
        if (marlet is None or black is None) and parent != folder:
            above_marlet, above_black = self._closest(parent)
            marlet, black = marlet or above_marlet, black or above_black
        found = self._tables[folder] = (marlet, black)
        return found

    def _folder(self, folder: str | None) -> _Folder:
        """The settings of the files in `folder` (absolute; None: a text without a file)."""
        known = self._folders.get(folder)
        if known is not None:
            return known
        if folder is not None and self.listed.get(folder) is False:
            # No configuration file of its own: the settings of the folder above.
            parent = os.path.dirname(folder)
            if parent != folder:
                known = self._folders[folder] = self._folder(parent)
                return known
        from marlet import __version__, config

        marlet, black = self._closest(folder) if folder is not None else (None, None)
        if self._config_file is not None:
            marlet = self._config_file
            if "black" in self._document(marlet).get("tool", {}):
                black = marlet
        values = {name: setting.default for name, setting in TABLE.items()}
        origins = dict.fromkeys(TABLE, "default")
        if marlet is not None:
            table = from_file(marlet, self._document(marlet))
            values.update(table)
            origins.update(dict.fromkeys(table, f"{marlet} [tool.marlet]"))
        values.update(self.given)
        origins.update(dict.fromkeys(self.given, self.given_by))
        line_length = values["line-length"]
        if line_length is None and black is not None:
            line_length = config.black_line_length(self._document(black))
            origins["line-length"] = f"{black} [tool.black]"
        if line_length is None and folder is not None:
            line_length, ruff = self._ruff.of_folder_with_origin(folder)
            origins["line-length"] = (f"{ruff}, Ruff's configuration" if ruff is not None
                                      else "default")
        elif line_length is None:
            line_length, origins["line-length"] = DEFAULT_LINE_LENGTH, "default"
        mode = Mode(layout=values["layout"], line_length=line_length,
                    add_fmt_tag=values["add-fmt-tag"], safe=not values["fast"],
                    line_ranges=self.line_ranges, ast_check=values["ast-check"],
                    formatter=values["formatter"], align=align_kinds(values["align"]))
        mode = self._modes.setdefault(mode, mode)
        values = {**values, "line-length": line_length}
        required = values["required-version"]
        if required is not None and str(required) not in (__version__,
                                                          __version__.split(".")[0]):
            origin = origins["required-version"]
            raise config.VersionMismatch(
                f"the required version `{required}` does not match the running version "
                f"`{__version__}`" + (f" ({origin})" if origin != self.given_by else ""))
        known = self._folders[folder] = _Folder(values, origins, mode, marlet)
        return known

    def mode_for(self, path: str) -> Mode:
        """The mode of the file at `path`; ConfigError when its configuration is not usable.
        With a formatter, its version and its settings for the file are part of the mode
        (FormatterError when the formatter cannot tell them)."""
        named = path[:path.rfind(os.sep) + 1] if os.altsep is None else os.path.dirname(path)
        mode = self._by_name.get(named)
        if mode is None:
            mode = self._folder(self._absolute_folder(named, path)).mode
            self._by_name[named] = mode
        if mode.formatter != "none":
            return self._formatter_mode(mode, path)
        return mode

    def _absolute_folder(self, named: str, path: str) -> str:
        """The absolute folder of the file at `path`, whose folder part is `named`: worked
        out here for a plain relative path, which a folder walk gives for every folder."""
        sep = os.sep
        if os.altsep is not None or named.startswith(sep) or "//" in named \
                or f"{sep}." in sep + named:
            return os.path.dirname(os.path.abspath(path))
        if self._cwd is None:
            self._cwd = os.getcwd().rstrip(sep)
        return self._cwd + sep + named[:-1] if named else self._cwd or sep

    def selection_rules(self, folder: str) -> sources.Rules:
        """The include pattern and the exclusions for the files and folders found in `folder`
        (absolute): those of its closest settings."""
        here = self._folder(folder)
        if here.rules is not None:
            return here.rules
        import re

        from marlet import sources

        values = here.values
        key = (values["include"], values["exclude"], values["extend-exclude"],
               values["force-exclude"])
        known = self._rules.get(key)
        if known is None:
            patterns = [(option, re.compile(text)) for option, text in zip(
                ("--exclude", "--extend-exclude", "--force-exclude"), key[1:]) if text]
            known = self._rules[key] = (re.compile(key[0] or sources.DEFAULT_INCLUDE), patterns)
        here.rules = known
        return known

    def _formatter_mode(self, mode: Mode, path: str) -> Mode:
        """`mode` (a folder's) with the formatter's key for the file at `path`: one for each
        folder and kind of file."""
        from marlet import step

        absolute = os.path.abspath(path)
        place = (mode, os.path.dirname(absolute), os.path.splitext(absolute)[1])
        found = self._formatted.get(place)
        if found is None:
            key = step.formatter_key(mode.formatter, absolute)
            found = self._formatted[place] = mode._replace(formatter_key=key)
        return found

    def settings_for(self, path: str) -> tuple[dict[str, Any], dict[str, str], str | None]:
        """The settings of the file at `path`, where each one comes from ("default", the
        given settings' origin, or a file and its table), and the configuration file that
        holds marlet's settings for it (None when there is none)."""
        here = self._folder(os.path.dirname(os.path.abspath(path)))
        return here.values, here.origins, here.marlet


class _Folder:
    """What holds for the files of one folder: the settings, their origins, the mode, and
    the configuration file with marlet's settings."""

    __slots__ = ("marlet", "mode", "origins", "rules", "values")

    def __init__(self, values: dict[str, Any], origins: dict[str, str], mode: Mode,
                 marlet: str | None) -> None:
        self.values, self.origins, self.mode, self.marlet = values, origins, mode, marlet
        self.rules: sources.Rules | None = None  # the selection's rules, once asked for
