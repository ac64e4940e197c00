"""Positions in a text as the Language Server Protocol counts them, and the changes a client
sends: lines end at "\\n", "\\r\\n" or "\\r" only (not at the form feeds and other separators
that str.splitlines also breaks at), a character offset counts code units of the
negotiated encoding within the line, and an offset past the line's end means its end."""

from __future__ import annotations

from marlet.edits import lines_of

# Code units of one character, by position encoding.
UNITS = {
    "utf-8": lambda c: 1 if c < "\x80" else 2 if c < "\u0800" else 3 if c < "\U00010000" else 4,
    "utf-16": lambda c: 2 if c >= "\U00010000" else 1,
    "utf-32": lambda c: 1,
}


def column(line: str, units: int, encoding: str = "utf-16") -> int:
    """The index in `line` (its line end not counted) that `units` code units reach: its end
    when they reach past it, the start of a character that they reach into."""
    content = line.rstrip("\r\n") if line.endswith(("\n", "\r")) else line
    if encoding == "utf-32":
        return max(0, min(units, len(content)))
    width = UNITS.get(encoding, UNITS["utf-16"])
    count = 0
    for index, char in enumerate(content):
        count += width(char)
        if count > units:
            return index
    return len(content)


def offset(lines: list[str], line: int, character: int, encoding: str = "utf-16") -> int:
    """The index in the text of `lines` (as lines_of gives them) that a position names; a line
    past the last one means the text's end."""
    if line < 0:
        return 0
    if line >= len(lines):
        return sum(map(len, lines))
    return sum(map(len, lines[:line])) + column(lines[line], character, encoding)


def units_of(text: str, encoding: str = "utf-16") -> int:
    """The code units that `text` takes."""
    width = UNITS.get(encoding, UNITS["utf-16"])
    return len(text) if encoding == "utf-32" else sum(map(width, text))


def apply_change(text: str, start: tuple[int, int], end: tuple[int, int], new_text: str,
                 encoding: str = "utf-16") -> str:
    """`text` with the range from `start` to `end` ((line, character) each) replaced by
    `new_text`. A range whose end comes before its start is taken from end to start."""
    lines = lines_of(text)
    first, last = offset(lines, *start, encoding), offset(lines, *end, encoding)
    if last < first:
        first, last = last, first
    return text[:first] + new_text + text[last:]
