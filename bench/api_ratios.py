"""The API's cost against the floor, side by side in one process.

    python bench/api_ratios.py [FOLDER] [--rounds N] [--against PYTHON]
    python bench/api_ratios.py [FOLDER] --once MEASURE [--every N]

Over every .py file of FOLDER (by default the running interpreter's standard library), each
round times, interleaved and on fresh str objects, every file through

  format_str(code, safe=False)   the layout alone
  format_str(code)               the layout, and the check that the result means the same
  reformat_buffer(code)          the extension's own alignment
  floor                          encode, split on newlines, join, decode

and reports the median of each as a ratio to the floor's median. With `--against PYTHON`
(the interpreter of another installation, an earlier marlet say), each round runs in a child
process of each interpreter in turn, and the last line compares their reformat_buffer times:
the machine's speed drifts, so only figures from one run compare. `--once` runs one measure
once over every Nth file, for callgrind, whose instruction counts do not drift (see
bench/README.md).
"""

from __future__ import annotations

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths, read_sources  # noqa: E402

MEASURES = ("format_str safe=False", "format_str", "reformat_buffer", "floor")


def one_round(folder: str | None, only: str | None = None, every: int = 1) -> dict[str, float]:
    """Seconds per measure (or the one measure `only`) for one pass over every `every`th file
    of the corpus, in this process."""
    import _marlet
    import marlet

    sources = read_sources(corpus_paths(folder))[::every]
    tok = _marlet.PythonLineTokenizer()

    def fast(texts):
        for s in texts:
            marlet.format_str(s, safe=False)

    def safe(texts):
        for s in texts:
            try:
                marlet.format_str(s)
            except marlet.FormatError:
                pass

    def buffer(texts):
        for s in texts:
            tok.reformat_buffer(s)

    def floor(texts):
        for s in texts:
            b"\n".join(s.encode("utf-8").split(b"\n")).decode("utf-8")

    runs = dict(zip(MEASURES, (fast, safe, buffer, floor)))
    if only is not None:
        runs = {only: runs[only]}
    seconds = {}
    for name, run in runs.items():
        # New str objects: CPython caches the UTF-8 form of a str once it has been asked for,
        # and every measure must pay for its own encoding.
        texts = [t[:1] + t[1:] for t in sources]
        start = time.perf_counter()
        run(texts)
        seconds[name] = time.perf_counter() - start
    return seconds


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--against", metavar="PYTHON")
    parser.add_argument("--once", choices=MEASURES, metavar="MEASURE",
                        help=f"run one measure once: {', '.join(MEASURES)}")
    parser.add_argument("--every", type=int, default=1, help="with --once, every Nth file")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.once:
        seconds = one_round(args.folder, args.once, args.every)[args.once]
        print(f"{args.once}: {seconds:.3f} s")
        return 0
    if args.child:
        print(json.dumps(one_round(args.folder)))
        return 0

    pythons = [sys.executable] + ([args.against] if args.against else [])
    times: dict[str, dict[str, list[float]]] = {p: {m: [] for m in MEASURES} for p in pythons}
    for _ in range(args.rounds):
        for python in pythons:
            if len(pythons) == 1:
                result = one_round(args.folder)
            else:
                command = [python, __file__, "--child"] + ([args.folder] if args.folder else [])
                result = json.loads(subprocess.run(command, capture_output=True, text=True,
                                                   check=True).stdout)
            for name, seconds in result.items():
                times[python][name].append(seconds)

    print(f"median of {args.rounds} rounds; ratios to the floor")
    print(f"{'interpreter':<40}" + "".join(f"{m:>24}" for m in MEASURES))
    median = {p: {m: statistics.median(t) for m, t in by.items()} for p, by in times.items()}
    for python in pythons:
        floor = median[python]["floor"]
        print(f"{python[-40:]:<40}" + "".join(
            f"{median[python][m]:>14.3f} s {median[python][m] / floor:>5.2f}x" for m in MEASURES))
    if args.against:
        ratio = median[pythons[0]]["reformat_buffer"] / median[pythons[1]]["reformat_buffer"]
        print(f"reformat_buffer here / against: {ratio:.3f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
