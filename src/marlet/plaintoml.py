"""The TOML that most pyproject.toml files are written in, read without a TOML library.

`loads` reads a document made of table headers (`[a.b]`), `key = value` lines with bare keys,
and values that are one-line strings without escapes, decimal integers, booleans, arrays
(over several lines too) and one-line inline tables of those; it gives what tomllib gives
for it. For anything else (dotted keys, escapes, multi-line strings, floats, dates, arrays
of tables, or an error) it gives None, and the caller reads the file with tomllib, which
also tells what is wrong. Importing tomllib (or tomli) costs a run of one file about as
much as all of marlet's own modules.
"""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

_BARE = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
_DIGITS = frozenset("0123456789")
_SPACE = " \t"


class _Unplain(Exception):
    """The text is not of the kind read here."""


def _key(text: str) -> str:
    key = text.strip(_SPACE)
    if not key or not _BARE.issuperset(key):
        raise _Unplain
    return key


def _rest(text: str, i: int) -> int:
    """The index after the blanks from `i` on."""
    while i < len(text) and text[i] in _SPACE:
        i += 1
    return i


class _Reader:
    """Values, read from the document's lines, starting at a line and a column."""

    def __init__(self, lines: list[str]) -> None:
        self.lines = lines
        self.row = 0

    def value(self, line: str, i: int, inline: bool) -> tuple[Any, str, int]:
        """The value at `line[i:]` (after blanks), the line it ends on, and the index after
        it; `inline`: inside an inline table, where a value does not go over lines."""
        if i >= len(line):
            raise _Unplain
        c = line[i]
        if c == '"' or c == "'":
            if line.startswith(c * 3, i):
                raise _Unplain  # a multi-line string
            end = line.find(c, i + 1)
            if end < 0 or (c == '"' and "\\" in line[i + 1:end]):
                raise _Unplain
            return line[i + 1:end], line, end + 1
        if c == "[":
            return self.array(line, i + 1, inline)
        if c == "{":
            return self.table(line, i + 1)
        end = i
        while end < len(line) and line[end] not in " \t,]}#":
            end += 1
        word = line[i:end]
        if word == "true":
            return True, line, end
        if word == "false":
            return False, line, end
        digits = word[1:] if word[:1] in "+-" else word
        if (not digits or not _DIGITS.issuperset(digits) or len(digits) > 18
                or (digits[0] == "0" and len(digits) > 1)):
            raise _Unplain  # floats, dates, other bases, underscores, or not a value
        return int(word), line, end

    def blank(self, line: str, i: int, inline: bool) -> tuple[str, int]:
        """Past blanks, comments and (outside inline tables) line ends: the line and index
        of the next thing in an array."""
        while True:
            i = _rest(line, i)
            if i < len(line) and line[i] != "#":
                return line, i
            if inline or self.row + 1 >= len(self.lines):
                raise _Unplain
            self.row += 1
            line, i = self.lines[self.row], 0

    def array(self, line: str, i: int, inline: bool) -> tuple[list[Any], str, int]:
        items: list[Any] = []
        while True:
            line, i = self.blank(line, i, inline)
            if line[i] == "]":
                return items, line, i + 1
            item, line, i = self.value(line, i, inline)
            items.append(item)
            line, i = self.blank(line, i, inline)
            if line[i] == ",":
                i += 1
            elif line[i] != "]":
                raise _Unplain

    def table(self, line: str, i: int) -> tuple[dict[str, Any], str, int]:
        table: dict[str, Any] = {}
        i = _rest(line, i)
        if line.startswith("}", i):
            return table, line, i + 1
        while True:
            equals = line.find("=", i)
            if equals < 0:
                raise _Unplain
            key = _key(line[i:equals])
            if key in table:
                raise _Unplain
            table[key], line, i = self.value(line, _rest(line, equals + 1), True)
            i = _rest(line, i)
            if line.startswith("}", i):
                return table, line, i + 1
            if not line.startswith(",", i):
                raise _Unplain
            i = _rest(line, i + 1)


def loads(text: str) -> dict[str, Any] | None:
    """The document `text` if it is written in the TOML read here; None otherwise."""
    if "\r" in text:
        text = text.replace("\r\n", "\n")
        if "\r" in text:
            return None
    if any(c < " " and c not in "\t\n" or c == "\x7f" for c in set(text)):
        return None  # control characters: tomllib tells whether they are allowed there
    document: dict[str, Any] = {}
    tables = {id(document)}  # the tables made by headers, whose keys are not values
    defined: set[tuple[str, ...]] = set()  # the headers given
    current = document
    reader = _Reader(text.split("\n"))
    lines = reader.lines
    try:
        while reader.row < len(lines):
            line = lines[reader.row]
            i = _rest(line, 0)
            if i == len(line) or line[i] == "#":
                reader.row += 1
                continue
            if line[i] == "[":
                end = line.find("]", i)
                if end < 0 or line.startswith("[", i + 1) or '"' in line[i:end] \
                        or "'" in line[i:end]:
                    raise _Unplain  # an array of tables, a quoted key, or no end
                path = tuple(_key(part) for part in line[i + 1:end].split("."))
                if path in defined:
                    raise _Unplain
                defined.add(path)
                current = document
                for part in path:
                    below = current.get(part)
                    if below is None:
                        below = current[part] = {}
                        tables.add(id(below))
                    elif type(below) is not dict or id(below) not in tables:
                        raise _Unplain  # a value, or an inline table
                    current = below
                after = _rest(line, end + 1)
            else:
                equals = line.find("=", i)
                if equals < 0:
                    raise _Unplain
                key = _key(line[i:equals])
                if key in current:
                    raise _Unplain
                current[key], line, after = reader.value(line, _rest(line, equals + 1), False)
                after = _rest(line, after)
            if after < len(line) and line[after] != "#":
                raise _Unplain
            reader.row += 1
    except (_Unplain, IndexError):
        return None
    return document
