"""What a cache full of stale entries costs a run over a small tree.

    python bench/stale_cache.py [--entries N] [--repeat N]

Makes a small project (a few files), and times `marlet --check` over it with a cache that
knows only its files, against the same cache with N entries of files that no longer exist
added (300,000 by default): the first run over the stale cache (which drops them), then the
runs after it. Medians of --repeat runs each, taken in turns; figures as ratios to the clean
cache. marlet is run as its installed command.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from marlet import __version__
from marlet.cache import Entry, read_entries, write_entries


def timed(command: list[str], env: dict[str, str], cwd: pathlib.Path) -> float:
    started = time.perf_counter()
    subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - started


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=300_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    command = [str(pathlib.Path(sys.executable).with_name("marlet")), "--check", "-W", "1", "."]
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch, "project")
        (root / ".git").mkdir(parents=True)
        for i in range(4):
            (root / f"m{i}.py").write_text("x   = 1\nfoo = 22\n")
        clean_env = dict(os.environ, MARLET_CACHE_DIR=str(pathlib.Path(scratch, "clean")))
        stale_env = dict(os.environ, MARLET_CACHE_DIR=str(pathlib.Path(scratch, "stale")))
        timed(command, clean_env, root)
        timed(command, stale_env, root)
        (stale_file,) = pathlib.Path(scratch, "stale").iterdir()
        key = stale_file.name[len(f"cache.{__version__}."):].rsplit(".", 2)[0]
        entries = read_entries(str(stale_file), __version__, key) or {}
        gone = str(root / "gone")
        for i in range(args.entries):
            entries[f"{gone}/module_{i:07d}.py"] = Entry(1234, 1_700_000_000_000_000_000 + i,
                                                         b"0" * 32, True)
        write_entries(str(stale_file), __version__, key, entries)
        size = stale_file.stat().st_size
        first = timed(command, stale_env, root)
        clean, stale = [], []
        for _ in range(args.repeat):
            clean.append(timed(command, clean_env, root))
            stale.append(timed(command, stale_env, root))
        print(f"stale cache: {args.entries:,} entries of files that are gone ({size / 1e6:.1f} MB), "
              f"a {len(entries) - args.entries}-file project")
        print(f"  clean cache, median:          {statistics.median(clean) * 1000:7.1f} ms")
        print(f"  stale cache, first run:       {first * 1000:7.1f} ms "
              f"({first / statistics.median(clean):.2f}x; drops the stale entries)")
        print(f"  stale cache, runs after, median: {statistics.median(stale) * 1000:4.1f} ms "
              f"({statistics.median(stale) / statistics.median(clean):.2f}x)")
        print(f"  cache file now: {stale_file.stat().st_size:,} bytes")


if __name__ == "__main__":
    main()
