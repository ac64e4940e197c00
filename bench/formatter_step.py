"""The formatting step against the formatter alone, side by side in one run, on a copy of the
standard library (or FOLDER):

    python bench/formatter_step.py [FOLDER] [--repeat N] [--only black,ruff] [--every N]

`marlet --formatter ruff --check` beside `ruff format --check`, and `marlet --formatter black
--check` beside `black --check`, every command with no cache (a fresh, empty cache folder for
Black; --no-cache for Ruff and marlet), in interleaved rounds, the median of N; then marlet
twice more with its cache, the second run's time being that of a repeat run. Black and Ruff
are those of the interpreter that runs this script, which marlet's step uses too. With
`--every N`, every Nth file of the corpus only (Black takes about a second a file).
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

TARGETS = {"ruff": 2.0, "black": 1.2}  # marlet's time over the formatter's, at most


def copy_tree(paths: list[pathlib.Path], root: pathlib.Path, tree: pathlib.Path) -> None:
    for path in paths:
        copy = tree / path.relative_to(root)
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, copy)
    (tree / ".git").mkdir()  # the project root, for the tools that look for one


def timed(command: list[str], cwd: pathlib.Path, env: dict[str, str]) -> float:
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1, 2, 123):  # 2: Ruff, for files it cannot parse
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')[-2000:]}")
    return seconds


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", default="ruff,black")
    parser.add_argument("--every", type=int, default=1)
    args = parser.parse_args()
    from marlet import formatters

    bin_dir = pathlib.Path(sys.executable).parent
    marlet = [str(bin_dir / "marlet")] if (bin_dir / "marlet").exists() else \
        [sys.executable, "-m", "marlet"]
    alone = {
        "ruff": [formatters.ruff_binary(), "format", "--check", "--no-cache", "."],
        "black": [sys.executable, "-m", "black", "--check", "-q", "."],
    }
    tools = [tool for tool in args.only.split(",") if tool in alone]
    paths = corpus_paths(args.folder)[:: max(1, args.every)]
    import sysconfig

    root = pathlib.Path(args.folder or sysconfig.get_paths()["stdlib"])
    size = sum(path.stat().st_size for path in paths)
    print(f"corpus: {len(paths)} files, {size / 1e6:.1f} MB ({root.name}); "
          f"{os.cpu_count()} CPUs; median of {args.repeat}")
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        tree = scratch / "tree"
        copy_tree(paths, root, tree)
        times: dict[str, list[float]] = {}
        for round_number in range(args.repeat):
            for tool in tools:
                caches = scratch / f"cache-{tool}-{round_number}"
                env = {**os.environ, "BLACK_CACHE_DIR": str(caches / "black"),
                       "MARLET_CACHE_DIR": str(caches / "marlet")}
                times.setdefault(tool, []).append(timed(alone[tool], tree, env))
                step = [*marlet, "--formatter", tool, "--check", "--no-cache", "."]
                times.setdefault(f"marlet-{tool}", []).append(timed(step, tree, env))
        for tool in tools:
            base = statistics.median(times[tool])
            ours = statistics.median(times[f"marlet-{tool}"])
            ratio = ours / base
            verdict = "within" if ratio <= TARGETS[tool] else "OVER"
            print(f"{alone[tool][0].rpartition('/')[2] if tool == 'ruff' else 'black'} "
                  f"--check: {base:.2f} s; marlet --formatter {tool} --check: {ours:.2f} s; "
                  f"ratio {ratio:.2f} ({verdict} the target of {TARGETS[tool]:g}x)")
            caches = scratch / f"cache-{tool}-repeat"
            env = {**os.environ, "MARLET_CACHE_DIR": str(caches)}
            step = [*marlet, "--formatter", tool, "--check", "."]
            first = timed(step, tree, env)
            second = timed(step, tree, env)
            print(f"  with the cache: first run {first:.2f} s, repeat run {second:.2f} s")


if __name__ == "__main__":
    main()
