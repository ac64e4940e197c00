"""The smallest set of whole-line edits that turns one text into another, as an editor wants
them: untouched lines keep their cursors, marks and folds."""

from __future__ import annotations

import io

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NamedTuple
else:
    from marlet._tuple import NamedTuple


class LineEdit(NamedTuple):
    """Replace lines `start` up to (not including) `end` of the old text, counted from 0,
    with `text` (whole lines, each with its line end, except perhaps the text's last)."""

    start: int
    end: int
    text: str


def line_edits(before: str, after: str) -> list[LineEdit]:
    """The edits, in order and not overlapping, that turn `before` into `after`; none when
    they are equal."""
    if before == after:
        return []
    old, new = lines_of(before), lines_of(after)
    # The common head and tail first: formatting changes a few runs of lines, and this keeps
    # the matching below to those.
    head = 0
    while head < len(old) and head < len(new) and old[head] == new[head]:
        head += 1
    tail = 0
    while (tail < len(old) - head and tail < len(new) - head
           and old[len(old) - 1 - tail] == new[len(new) - 1 - tail]):
        tail += 1
    middle_old, middle_new = old[head:len(old) - tail], new[head:len(new) - tail]
    if len(middle_old) == len(middle_new):
        # As many lines on both sides (alignment without new fences): each line that differs
        # is replaced, runs of them in one edit (formatting moves no line, so lines pair up
        # in order).
        result: list[LineEdit] = []
        for index, (was, now) in enumerate(zip(middle_old, middle_new), start=head):
            if was == now:
                continue
            if result and result[-1].end == index:
                result[-1] = result[-1]._replace(end=index + 1, text=result[-1].text + now)
            else:
                result.append(LineEdit(index, index + 1, now))
        return result
    from difflib import SequenceMatcher

    matcher = SequenceMatcher(None, middle_old, middle_new)
    return [LineEdit(head + i1, head + i2, "".join(middle_new[j1:j2]))
            for tag, i1, i2, j1, j2 in matcher.get_opcodes() if tag != "equal"]


def lines_of(text: str) -> list[str]:
    """The lines of `text`, each with its end: "\\n", "\\r\\n" or "\\r", the line ends of the
    Language Server Protocol (not str.splitlines, which also ends lines at form feeds)."""
    return io.StringIO(text, newline="").readlines()


def apply(text: str, edits: list[LineEdit]) -> str:
    """`text` with `edits` (as line_edits gives them) made."""
    lines = lines_of(text)
    for edit in reversed(edits):
        lines[edit.start:edit.end] = [edit.text]
    return "".join(lines)
