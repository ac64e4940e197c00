"""Time per line of the anchors layout as the input grows, on the shapes that once took
quadratic time.

    python bench/scaling_anchors.py [--sizes 10000,20000,40000,80000,160000]

Each shape is a text of N lines (for the wide tables, two rows of N cells at a line length
that lets them be a table), formatted once by `marlet.format_str(code, safe=False)`, best of
three. The layout is linear in the size of the text when the time per line stays flat from
the smallest size to the largest.
"""

from __future__ import annotations

import argparse
import time
from typing import Callable

import marlet

LONG = '"' + "x" * 100 + '"'


def shapes() -> dict[str, tuple[Callable[[int], str], int]]:
    """Each shape: a maker of a text of n lines (or cells), and the line length to use."""
    return {
        # A run whose lines pass the line length: every line may join, none may be moved.
        "long tails (bb = <100 chars> / a = 1)": (
            lambda n: f"bb = {LONG}\na = 1\n" * (n // 2), 88),
        "short tails (bb = 2 / a = 1)": (lambda n: "bb = 2\na = 1\n" * (n // 2), 88),
        # Trailing comments behind lines that pass the line length.
        "comments behind long lines": (
            lambda n: f"x = {LONG}  # c\nyy = 1  # d\n" * (n // 2), 88),
        # Table rows, one table after another as the line length closes each.
        "table rows": (
            lambda n: "x = [\n" + "    (1, 22, 333),\n    (4444, 5, 66),\n" * (n // 2) + "]\n",
            88),
        # Rows of one table that never fit together: each pair is tried and refused.
        "table rows that do not fit together": (
            lambda n: "x = [\n"
            + f"    ({'a' * 40}, 1),\n    (2, {'b' * 40}),\n" * (n // 2) + "]\n", 88),
        # Two rows of n cells: a gap's column never measures the row's earlier gaps again.
        "two rows of N cells": (
            lambda n: "x = [\n" + "".join(
                "    (" + ", ".join(str(k % (r + 7)) for k in range(n)) + "),\n"
                for r in range(2)) + "]\n",
            10 ** 9),
    }


def best_time(code: str, line_length: int) -> float:
    best = float("inf")
    for _ in range(3):
        started = time.perf_counter()
        marlet.format_str(code, line_length=line_length, safe=False)
        best = min(best, time.perf_counter() - started)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10000,20000,40000,80000,160000")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(f"{'shape':<40}" + "".join(f"{n:>10,}" for n in sizes) + "   (µs per line or cell)")
    for name, (make, line_length) in shapes().items():
        row = []
        for n in sizes:
            row.append(best_time(make(n), line_length) / n * 1e6)
        print(f"{name:<40}" + "".join(f"{t:>10.2f}" for t in row))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
