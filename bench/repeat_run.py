"""A repeat run over an unchanged tree, and one small file, as an editor or a hook calls
marlet.

    python bench/repeat_run.py [FOLDER ...] [--repeat N] [--others]

Copies the Python files of the FOLDERs (by default the running interpreter's standard
library) to a scratch folder and times `marlet --check` over it twice with an empty cache: the
first run reads and checks every file, the second finds them in the cache (median of three
such pairs). Then `marlet --check` on one small file, in fresh processes (median of N; a run
over one file does not use the cache), and with --others beside `ruff format --check` and
`black --check`. marlet is run as its installed command, as a user runs it.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths  # noqa: E402
from formatters import bench_environment  # noqa: E402

SMALL = "x = 1\nfoo = 22\n\n\ndef f(a, b):\n    return a + b\n"


def timed(command: list[str], env: dict[str, str]) -> float:
    started = time.perf_counter()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", metavar="FOLDER")
    parser.add_argument("--repeat", type=int, default=10, metavar="N")
    parser.add_argument("--others", action="store_true",
                        help="time Ruff and Black on the small file too (installed as "
                        "formatters.py installs them)")
    parser.add_argument("--venv", default=str(pathlib.Path.home() / ".cache" / "marlet-bench"))
    args = parser.parse_args()
    trees = [corpus_paths(folder) for folder in (args.folders or [None])]
    command = pathlib.Path(sys.executable).with_name("marlet")
    marlet = [str(command), "--check"] if command.exists() else [sys.executable, "-m",
                                                                 "marlet", "--check"]
    with tempfile.TemporaryDirectory() as scratch:
        tree = pathlib.Path(scratch, "tree")
        count = 0
        for number, paths in enumerate(trees):
            root = pathlib.Path(os.path.commonpath([str(p.parent) for p in paths]))
            for path in paths:
                target = tree / str(number) / path.relative_to(root)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, target)
            count += len(paths)
        env = dict(os.environ)
        env.pop("PYTHONDONTWRITEBYTECODE", None)  # as installed: marlet's bytecode is kept
        firsts, seconds = [], []
        for attempt in range(3):
            env["MARLET_CACHE_DIR"] = str(pathlib.Path(scratch, f"cache{attempt}"))
            firsts.append(timed([*marlet, str(tree)], env))
            seconds.append(timed([*marlet, str(tree)], env))
        first, second = statistics.median(firsts), statistics.median(seconds)
        print(f"{count} files, {sys.version.split()[0]}")
        print(f"marlet --check, first run (empty cache)   {first:7.2f} s")
        print(f"marlet --check, second run (cache)         {second:7.2f} s")
        print(f"second run / first run:                    {second / first:7.3f}")

        one = pathlib.Path(scratch, "one.py")
        one.write_text(SMALL)
        rows = {"marlet --check": [*marlet, str(one)]}
        if args.others:
            bin_dir = bench_environment(pathlib.Path(args.venv))
            rows["ruff format --check"] = [str(bin_dir / "ruff"), "format", "--check",
                                           "--isolated", "--no-cache", str(one)]
            rows["black --check"] = [str(bin_dir / "black"), "--check", str(one)]
        times: dict[str, list[float]] = {name: [] for name in rows}
        for _ in range(args.repeat):
            for name, command in rows.items():
                times[name].append(timed(command, env))
        print(f"one small file, fresh processes, median of {args.repeat}:")
        for name, values in times.items():
            print(f"  {name:28} {statistics.median(values) * 1000:6.1f} ms")


if __name__ == "__main__":
    main()
