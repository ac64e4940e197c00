"""How marlet does on the runs that people aligned by hand.

    python bench/hand_aligned.py [FOLDER ...] [--layout anchors|tokens|both]

In a corpus (the running interpreter's standard library by default), finds the runs of two or
more consecutive lines that a person aligned on purpose: the same anchor at the same display
column on every line, reached through gaps of different widths (so not lines of one length by
chance). Anchors: the `=` of a one-line assignment, the `:` of a one-line dict entry (the
colons, or the values after them, in one column), the `#` of an inline comment. Python's own
tokenize finds them. It then takes the padding away as Black does (one space before `=`, none
before a dict colon and one after it, two before `#`), runs marlet over each file, and reports
per kind of anchor the share of runs that come back

  aligned  the anchors in one column again (for dict entries, the values);
  clean    aligned, and nothing changed on their lines but the gaps at anchors (those three,
           and the gaps after the commas of a table row, which the anchors layout lines up);
  exact    byte for byte what the person wrote;

and, from a run of marlet over the untouched file, the share it leaves byte for byte (kept).
Runs in `# fmt: off` regions or marked `# fmt: skip` are not counted: Black keeps them.
"""

from __future__ import annotations

import argparse
import io
import pathlib
import re
import sys
import tokenize
import unicodedata
import warnings
from collections import defaultdict

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths  # noqa: E402

import marlet  # noqa: E402

KINDS = ("=", ":", "#")
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "//=", "%=", "**=", ">>=", "<<=", "&=", "|=", "^=",
               "@="}
OPENERS = {"(": ")", "[": "]", "{": "}"}


def width(text: str) -> int:
    """Display columns: two for wide characters, none for combining marks."""
    total = 0
    for char in text:
        if unicodedata.combining(char) or unicodedata.category(char) in ("Mn", "Me", "Cf"):
            continue
        total += 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1
    return total


def anchors(source: str) -> dict[int, dict[str, tuple[int, int, int, int]]]:
    """Per line (0-based), per kind: (index of the gap's start, index of the anchor, index just
    after it, index where the next token starts), as str indices into the line."""
    found: dict[int, dict[str, tuple[int, int, int, int]]] = defaultdict(dict)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tokens = list(tokenize.generate_tokens(io.StringIO(source).readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return found
    stack: list[str] = []
    logical: list[tokenize.TokenInfo] = []  # tokens of the logical line so far
    last_row_end: dict[int, int] = {}
    previous: tokenize.TokenInfo | None = None
    element_start = False  # the row starts an element of the bracket open at its start
    row_tokens: dict[int, list[tuple[tokenize.TokenInfo, int]]] = defaultdict(list)
    for tok in tokens:
        if tok.type in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                        tokenize.ENDMARKER, tokenize.ENCODING):
            if tok.type == tokenize.NEWLINE:
                rows = {t.start[0] for t in logical} | {t.end[0] for t in logical}
                if len(rows) == 1 and logical:
                    row = logical[0].start[0]
                    items = row_tokens[row]
                    for k, (t, d) in enumerate(items):
                        if d != 0 or t.type != tokenize.OP:
                            continue
                        if t.string == ":":
                            break
                        if t.string in ASSIGNMENTS and 0 < k < len(items) - 1:
                            before, after = items[k - 1][0], items[k + 1][0]
                            found[row - 1]["="] = (before.end[1], t.start[1], t.end[1],
                                                   after.start[1])
                            break
                logical = []
            previous = tok if tok.type == tokenize.NEWLINE else previous
            continue
        if tok.type == tokenize.COMMENT:
            row = tok.start[0]
            if previous is not None and previous.end[0] == row and previous.type not in (
                    tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
                found[row - 1]["#"] = (previous.end[1], tok.start[1], tok.end[1], tok.end[1])
            continue
        depth = len(stack)
        row = tok.start[0]
        if not row_tokens[row]:  # the row's first token
            element_start = bool(stack) and stack[-1] == "{" and previous is not None and (
                previous.string in (",", "{"))
            if element_start:
                row_tokens[-row].append((tok, depth))  # marks the row as an element start
        row_tokens[row].append((tok, depth))
        logical.append(tok)
        if tok.type == tokenize.OP and tok.string in OPENERS:
            stack.append(tok.string)
        elif tok.type == tokenize.OP and tok.string in (")", "]", "}") and stack:
            stack.pop()
        if tok.end[0] != row:
            row_tokens[tok.end[0]].append((tok, depth))
        previous = tok
        last_row_end[row] = tok.end[1]
    # Dict entries: a row that starts an element of a dict display, is whole, and ends with its
    # comma.
    for row, items in row_tokens.items():
        if row <= 0 or not row_tokens.get(-row):
            continue
        first_depth = items[0][1]
        if any(t.start[0] != t.end[0] for t, _ in items):
            continue
        if not (items[-1][0].string == "," and items[-1][1] == first_depth):
            continue
        if any(d < first_depth for _, d in items):
            continue
        for k, (t, d) in enumerate(items):
            if d == first_depth and t.type == tokenize.OP and t.string in ("=", "**", "lambda"):
                break
            if d == first_depth and t.type == tokenize.OP and t.string == ":" and 0 < k < len(
                    items) - 1:
                found[row - 1][":"] = (items[k - 1][0].end[1], t.start[1], t.end[1],
                                       items[k + 1][0].start[1])
                break
    return found


def column_of(line: str, kind: str, spot: tuple[int, int, int, int], by_value: bool) -> int:
    gap, anchor, after, following = spot
    return width(line[:following if by_value else anchor])


def left_alone(lines: list[str]) -> set[int]:
    """Lines that Black leaves as they are: in `# fmt: off` regions, or with `# fmt: skip`."""
    alone, off = set(), False
    for k, line in enumerate(lines):
        text = line.strip()
        if text.startswith("#") and text[1:].strip().replace(" ", "") in ("fmt:off", "fmt:on"):
            off = text[1:].strip().replace(" ", "") == "fmt:off"
            alone.add(k)
        elif off or line.rstrip().endswith(("fmt: skip", "fmt:skip")):
            alone.add(k)
    return alone


def hand_runs(lines: list[str], found) -> list[tuple[str, int, int, bool]]:
    """(kind, first line, last line, dict values aligned rather than colons), outside what
    Black leaves alone."""
    alone = left_alone(lines)
    found = {k: v for k, v in found.items() if k not in alone}
    runs = []
    for kind in KINDS:
        for by_value in ((False, True) if kind == ":" else (False,)):
            i = 0
            while i < len(lines):
                j = i
                spot = found.get(i, {}).get(kind)
                if spot is None:
                    i += 1
                    continue
                column = column_of(lines[i], kind, spot, by_value)
                while j + 1 < len(lines) and kind in found.get(j + 1, {}) and column_of(
                        lines[j + 1], kind, found[j + 1][kind], by_value) == column:
                    j += 1
                if j > i:
                    gaps = {gap_width(lines[k], found[k][kind], kind, by_value)
                            for k in range(i, j + 1)}
                    if len(gaps) > 1:
                        runs.append((kind, i, j, by_value))
                i = j + 1
    # A dict run aligned both ways counts once.
    seen, unique = set(), []
    for run in runs:
        if run[:3] not in seen:
            seen.add(run[:3])
            unique.append(run)
    return unique


def gap_width(line: str, spot, kind: str, by_value: bool) -> int:
    gap, anchor, after, following = spot
    return width(line[after:following]) if by_value else width(line[gap:anchor])


MINIMAL = {"=": (" ", None), ":": ("", " "), "#": ("  ", None)}


def unpad(line: str, spots: dict[str, tuple[int, int, int, int]], cells: bool = False) -> str:
    """The line with the gaps at its anchors as Black writes them; with `cells`, the gaps
    after commas too (where the anchors layout lines up the cells of a table)."""
    for kind, spot in sorted(spots.items(), key=lambda item: -item[1][1]):
        gap, anchor, after, following = spot
        before, behind = MINIMAL[kind]
        if behind is not None:
            line = line[:after] + behind + line[following:]
        line = line[:gap] + before + line[anchor:]
    return CELL_GAP.sub(", ", line) if cells else line


CELL_GAP = re.compile(r",  +(?=[^ #])")


def without_fences(text: str) -> list[str]:
    return [line for line in text.split("\n")
            if line.strip() not in ("#             fmt: off", "#             fmt: on")]


def measure(paths: list[pathlib.Path], layout: str) -> dict[str, dict[str, int]]:
    counts: dict[str, dict[str, int]] = {k: defaultdict(int) for k in KINDS}
    for path in paths:
        try:
            with tokenize.open(path) as f:
                source = f.read()
        except (SyntaxError, UnicodeDecodeError, OSError):
            continue
        lines = source.split("\n")
        found = anchors(source)
        runs = hand_runs(lines, found)
        if not runs:
            continue
        run_lines = {k for _, i, j, _ in runs for k in range(i, j + 1)}
        padded_away = [unpad(line, found[k]) if k in run_lines else line
                       for k, line in enumerate(lines)]
        try:
            out = without_fences(marlet.format_str("\n".join(padded_away), layout=layout,
                                                   safe=False))
            kept = without_fences(marlet.format_str(source, layout=layout, safe=False))
        except marlet.FormatError:
            continue
        if len(out) != len(lines) or len(kept) != len(lines):
            continue
        out_found = anchors("\n".join(out))
        for kind, i, j, by_value in runs:
            c = counts[kind]
            c["runs"] += 1
            spots = [out_found.get(k, {}).get(kind) for k in range(i, j + 1)]
            value_columns = kind == ":"
            ok = all(s is not None for s in spots) and len({
                column_of(out[k], kind, s, value_columns)
                for k, s in zip(range(i, j + 1), spots)}) == 1
            if ok:
                c["aligned"] += 1
                if all(unpad(out[k], out_found.get(k, {}), True) == unpad(lines[k], found[k], True)
                       for k in range(i, j + 1)):
                    c["clean"] += 1
            if out[i:j + 1] == lines[i:j + 1]:
                c["exact"] += 1
            if kept[i:j + 1] == lines[i:j + 1]:
                c["kept"] += 1
    return counts


def table(counts: dict[str, dict[str, int]], title: str) -> str:
    rows = [f"{title}", "| anchor | runs | aligned | clean | exact | kept |",
            "| --- | ---: | ---: | ---: | ---: | ---: |"]
    total: dict[str, int] = defaultdict(int)
    for kind in KINDS:
        c = counts[kind]
        for key, value in c.items():
            total[key] += value
    for name, c in [*((f"`{k}`", counts[k]) for k in KINDS), ("all", total)]:
        n = c["runs"] or 1
        rows.append(f"| {name} | {c['runs']} | " + " | ".join(
            f"{100 * c[key] / n:.1f}%" for key in ("aligned", "clean", "exact", "kept")) + " |")
    return "\n".join(rows)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", metavar="FOLDER")
    parser.add_argument("--layout", choices=("anchors", "tokens", "both"), default="both")
    args = parser.parse_args()
    paths = [p for folder in (args.folders or [None]) for p in corpus_paths(folder)]
    layouts = ("anchors", "tokens") if args.layout == "both" else (args.layout,)
    where = ", ".join(args.folders) if args.folders else "the standard library"
    for layout in layouts:
        print(table(measure(paths, layout), f"{layout} layout, {len(paths)} files of {where}:"))
        print()


if __name__ == "__main__":
    main()
