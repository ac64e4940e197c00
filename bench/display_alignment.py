"""How people line up trailing comments and dict values inside one display, by hand.

    python bench/display_alignment.py [FOLDER ...]

In a corpus (the running interpreter's standard library by default), Python's own tokenize
finds the lines of each display (the lines that start inside one bracket) and, in displays
where the author lined some up (two consecutive lines with the anchor in one column, reached
through gaps of different widths), looks at each pair of consecutive anchors that other lines
part: what parts them (lines without the anchor, a comment line, a blank line) and whether the
two stand in one column. Anchors: the `#` of a trailing comment, and the value after the `:`
of a one-line dict entry (as bench/hand_aligned.py finds them). It also counts the blocks of
consecutive trailing comments whose texts start in one column while their `#`s do not.
"""

from __future__ import annotations

import argparse
import io
import pathlib
import sys
import tokenize
import warnings
from collections import Counter

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import hand_aligned  # noqa: E402
from common import corpus_paths  # noqa: E402

SKIPPED = (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT, tokenize.ENDMARKER)


def scan(source: str):
    """Per line (1-based): the bracket open at its start (an id, or None); the lines that hold
    a comment only; per line with a trailing comment, the comment's column and text."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        tokens = list(tokenize.generate_tokens(io.StringIO(source).readline))
    stack: list[int] = []
    opened = 0
    bracket: dict[int, int | None] = {}
    comment_only: set[int] = set()
    trailing: dict[int, tuple[int, str]] = {}
    for tok in tokens:
        if tok.type in SKIPPED:
            continue
        row = tok.start[0]
        if row not in bracket:
            bracket[row] = stack[-1] if stack else None
            if tok.type == tokenize.COMMENT:
                comment_only.add(row)
        if tok.type == tokenize.OP and tok.string in "([{":
            stack.append(opened)
            opened += 1
        elif tok.type == tokenize.OP and tok.string in ")]}" and stack:
            stack.pop()
        elif tok.type == tokenize.COMMENT and row not in comment_only:
            trailing[row] = (tok.start[1], tok.string)
    return bracket, comment_only, trailing


def parted(lines: list[str], bracket, comment_only, columns: dict[int, tuple[int, int]],
           tally: Counter) -> None:
    """Counts, per display, the pairs of consecutive anchors that other lines part. `columns`:
    per line, (the anchor's column, the width of the gap in front of it)."""
    displays: dict[int, list[int]] = {}
    for row in sorted(columns):
        if bracket.get(row) is not None:
            displays.setdefault(bracket[row], []).append(row)
    for rows in displays.values():
        pairs = list(zip(rows, rows[1:]))
        if not any(b == a + 1 and columns[a][0] == columns[b][0] and columns[a][1] != columns[b][1]
                   for a, b in pairs):
            continue  # nothing lined up by hand
        for a, b in pairs:
            if b == a + 1:
                continue
            between = range(a + 1, b)
            if any(not lines[k - 1].strip() for k in between):
                what = "a blank line"
            elif any(k in comment_only for k in between):
                what = "a comment line"
            else:
                what = "lines without one"
            tally[what, columns[a][0] == columns[b][0]] += 1


def measure(paths: list[pathlib.Path]) -> tuple[Counter, Counter, int]:
    comments: Counter = Counter()
    values: Counter = Counter()
    texts = 0
    for path in paths:
        with tokenize.open(path) as f:
            source = f.read()
        lines = source.split("\n")
        try:
            bracket, comment_only, trailing = scan(source)
        except (tokenize.TokenError, SyntaxError, IndentationError):
            continue
        hashes = {}
        for row, (column, text) in trailing.items():
            code = lines[row - 1][:column]
            hashes[row] = (hand_aligned.width(code), len(code) - len(code.rstrip()))
        parted(lines, bracket, comment_only, hashes, comments)
        entries = {}
        for k, spots in hand_aligned.anchors(source).items():
            if ":" in spots:
                spot = spots[":"]
                entries[k + 1] = (hand_aligned.column_of(lines[k], ":", spot, True),
                                  hand_aligned.gap_width(lines[k], spot, ":", True))
        parted(lines, bracket, comment_only, entries, values)
        # Blocks of consecutive trailing comments, their texts in one column, their `#`s not.
        block: list[int] = []
        for row in [*sorted(trailing), None]:
            if row is not None and block and row == block[-1] + 1:
                block.append(row)
                continue
            starts = {hashes[r][0] + len(trailing[r][1]) - len(trailing[r][1][1:].lstrip(" "))
                      for r in block}
            if len(block) >= 2 and len(starts) == 1 and len({hashes[r][0] for r in block}) > 1:
                texts += 1
            block = [row] if row is not None else []
    return comments, values, texts


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", metavar="FOLDER")
    args = parser.parse_args()
    paths = [p for folder in (args.folders or [None]) for p in corpus_paths(folder)]
    comments, values, texts = measure(paths)
    where = ", ".join(args.folders) if args.folders else "the standard library"
    print(f"{len(paths)} files of {where}")
    for name, tally in (("trailing comments", comments), ("dict values", values)):
        print(f"{name} of one display, pairs parted by other lines: in one column / in all")
        for what in ("lines without one", "a comment line", "a blank line"):
            same, other = tally[what, True], tally[what, False]
            print(f"  parted by {what}: {same} / {same + other}")
    print(f"blocks of trailing comments with their texts in one column, their #s not: {texts}")


if __name__ == "__main__":
    main()
