"""The core's time for each layout, over the same sources, in turns.

    python bench/layouts.py [FOLDER] [--every N] [--rounds R]
    python bench/layouts.py --only anchors|tokens [--every N]

Calls the package's native `format_source` (the command's formatting, fixpoint passes
included, no safety check, no files written) on every Nth decodable file of FOLDER (the
standard library by default), the two layouts one after the other for R rounds, and prints
the best time of each and their ratio. `--only` formats once in one layout, for a profiler:

    valgrind --tool=callgrind --toggle-collect='marlet::format_source*' \\
        python bench/layouts.py --only anchors --every 8
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths, read_sources  # noqa: E402

from marlet import _native  # noqa: E402

LAYOUTS = ("anchors", "tokens")


def format_all(sources: list[str], layout: str) -> float:
    started = time.perf_counter()
    for source in sources:
        _native.format_source(source, layout=layout)
    return time.perf_counter() - started


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--only", choices=LAYOUTS)
    args = parser.parse_args()
    sources = read_sources(corpus_paths(args.folder)[:: max(1, args.every)])
    if args.only:
        format_all(sources, args.only)
        return
    best = {layout: float("inf") for layout in LAYOUTS}
    for _ in range(args.rounds):
        for layout in LAYOUTS:
            best[layout] = min(best[layout], format_all(sources, layout))
    megabytes = sum(len(s.encode()) for s in sources) / 1e6
    for layout in LAYOUTS:
        print(f"{layout}: {best[layout]:.3f} s for {len(sources)} files ({megabytes:.1f} MB), "
              f"best of {args.rounds}")
    print(f"anchors / tokens: {best['anchors'] / best['tokens']:.2f}")


if __name__ == "__main__":
    main()
