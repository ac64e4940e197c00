"""End to end against other formatters, single process, on copies of the same files.

    python bench/formatters.py [FOLDER] [--venv DIR] [--repeat N] [--only TOOL,...]

Black and Ruff are installed from PyPI into a virtual environment of the benchmark's own
(DIR, by default ~/.cache/marlet-bench), never into marlet's dependencies. marlet runs from the
interpreter that runs this script. Every tool formats a fresh copy of the corpus, so each sees
the same unformatted input; files a tool rejects still count as processed.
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
import venv

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths  # noqa: E402


# The versions the test suite checks against (the `test` extra of pyproject.toml).
PINNED = ["black==26.10.1", "ruff==0.17.7"]


def bench_environment(folder: pathlib.Path) -> pathlib.Path:
    bin_dir = folder / "bin"
    if not (bin_dir / "black").exists() or not (bin_dir / "ruff").exists():
        venv.create(folder, with_pip=True)
        subprocess.run([str(bin_dir / "python"), "-m", "pip", "install", "-q", *PINNED],
                       check=True)
    return bin_dir


def time_tool(command: list[str], paths: list[pathlib.Path], root: pathlib.Path,
              scratch: pathlib.Path, env: dict[str, str]) -> float:
    """Seconds that `command` takes to format a fresh copy of the corpus."""
    tree = scratch / "tree"
    shutil.rmtree(tree, ignore_errors=True)
    copies = []
    for path in paths:
        copy = tree / path.relative_to(root)
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, copy)
        copies.append(str(copy))
    start = time.perf_counter()
    # The file names go in batches so that no command line gets too long.
    for i in range(0, len(copies), 4000):
        subprocess.run(command + copies[i : i + 4000], env=env, cwd=scratch,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--venv", default=str(pathlib.Path.home() / ".cache" / "marlet-bench"))
    parser.add_argument("--only", metavar="TOOL,...",
                        help="run only these tools, e.g. 'marlet --fast,ruff format'")
    parser.add_argument("--repeat", type=int, default=1, metavar="N",
                        help="rounds, each tool once per round; the median is reported")
    args = parser.parse_args()
    bin_dir = bench_environment(pathlib.Path(args.venv))
    paths = corpus_paths(args.folder)
    root = pathlib.Path(os.path.commonpath([str(p.parent) for p in paths]))
    env = dict(os.environ, RAYON_NUM_THREADS="1")  # ruff single-threaded
    marlet = [sys.executable, "-m", "marlet", "-q", "--no-cache", "-W", "1"]
    tools = {
        "marlet --fast": [*marlet, "--fast"],
        "marlet": marlet,
        "marlet --ast-check": [*marlet, "--ast-check"],
        "black --fast": [str(bin_dir / "black"), "-q", "--workers", "1", "--fast"],
        "black": [str(bin_dir / "black"), "-q", "--workers", "1"],
        "ruff format": [str(bin_dir / "ruff"), "format", "-q", "--no-cache", "--isolated"],
    }
    if args.only:
        tools = {name: tools[name] for name in args.only.split(",")}
    runs: dict[str, list[float]] = {name: [] for name in tools}
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(args.repeat):
            for name, command in tools.items():
                runs[name].append(time_tool(command, paths, root, pathlib.Path(scratch), env))
    seconds = {name: statistics.median(times) for name, times in runs.items()}
    versions = {
        "black": subprocess.run([str(bin_dir / "black"), "--version"], capture_output=True,
                                text=True).stdout.splitlines()[0],
        "ruff": subprocess.run([str(bin_dir / "ruff"), "--version"], capture_output=True,
                               text=True).stdout.strip(),
    }
    print(f"{len(paths)} files; {versions['black']}; {versions['ruff']}; one process each, "
          f"median of {args.repeat}")
    print(f"{'tool':<20} {'seconds':>8} {'files/s':>9}")
    for name, s in seconds.items():
        print(f"{name:<20} {s:>8.2f} {len(paths) / s:>9.0f}")
    for ours, theirs in (("marlet --fast", "ruff format"), ("marlet", "ruff format"),
                         ("marlet", "black --fast")):
        if ours in seconds and theirs in seconds:
            print(f"{ours} vs {theirs}: {seconds[theirs] / seconds[ours]:.2f}x as fast")
    if "marlet" in seconds and "marlet --fast" in seconds:
        print(f"marlet (safety check) vs marlet --fast: "
              f"{seconds['marlet'] / seconds['marlet --fast']:.2f}x the time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
