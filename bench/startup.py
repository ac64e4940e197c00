"""Start-up, as ratios measured in one run: marlet against the interpreter it runs on, and a
warm re-check against the same check without the cache and against Ruff's.

    python bench/startup.py [FOLDER] [--rounds N] [--tree-rounds N] [--copies N]
                            [--against VENV]

Every figure is the median of interleaved rounds (each round runs every command of its group
once, in turn), and each ratio the median of the rounds' own ratios, so that the load of the
machine weighs on both sides alike. All runs use the machine's cores as the command does.

- one small file, `marlet --check FILE`, against `python -c pass` of the same environment;
- the same inside a project set-up: a pyproject.toml with [tool.marlet] and [tool.black], a
  13-line .gitignore, and `--force-exclude` before the file as pre-commit passes it;
- a warm re-check of an unchanged tree of N copies (default 4) of FOLDER (by default the
  running interpreter's standard library) with that .gitignore, formatted by marlet,
  `marlet --check` with the cache filled by an earlier run, against `marlet --check
  --no-cache` and against `ruff format --check` of its own formatted copy, its cache warm;
- `marlet-server` from its start to the reply to `initialize`, beside importing pygls and
  lsprotocol alone, which bounds it;
- with `--callgrind` (or by itself on a loaded machine, where times drift), the instructions
  of the small-file runs and of the warm re-check under `valgrind --tool=callgrind`, which
  the load does not change, beside `python -c pass` and `python -c 'import re'` (the
  console script that pip writes imports `re` before marlet's first line).

The tree group also times the floor of any walk written in Python: `os.scandir` over the
tree, with a stat of each Python file (DirEntry.stat), and nothing else. With `--against
VENV`, the `marlet` of that environment (an earlier install, say) checks a copy of its own in
the same rounds, its cache warm, so that both installs' ratios come from one run (and under
callgrind, its small-file runs and its warm re-check are counted too).

marlet is run as its installed command (`marlet`, `marlet-server` beside the interpreter),
as a user runs it; Ruff is the one installed beside it, else the benchmark environment's
(`--venv`, as formatters.py installs it).
"""

from __future__ import annotations

import argparse
import json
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

SMALL = "x   = 1\nfoo = 22\n\n\ndef f(a, b):\n    return a + b\n"
PYPROJECT = """\
[project]
name = "example"
version = "1.0"

[tool.marlet]
add-fmt-tag = true

[tool.black]
line-length = 88
"""
GITIGNORE = """\
__pycache__/
*.py[cod]
*.egg-info/
.eggs/
build/
dist/
.venv/
.mypy_cache/
.pytest_cache/
.ruff_cache/
.coverage
htmlcov/
.tox/
"""


def timed(command: list[str], cwd: pathlib.Path, env: dict[str, str]) -> float:
    started = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def rounds(commands: dict[str, tuple[list[str], pathlib.Path]], count: int,
           env: dict[str, str]) -> dict[str, list[float]]:
    """Seconds of each command in each of `count` rounds, the commands run in turn."""
    times: dict[str, list[float]] = {name: [] for name in commands}
    for _ in range(count):
        for name, (command, cwd) in commands.items():
            times[name].append(timed(command, cwd, env))
    return times


def ratio(times: dict[str, list[float]], top: str, bottom: str) -> float:
    return statistics.median(a / b for a, b in zip(times[top], times[bottom]))


def frame(message: dict[str, object]) -> bytes:
    body = json.dumps({"jsonrpc": "2.0", **message}).encode()
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)


def read_message(stream) -> dict:  # type: ignore[no-untyped-def]
    length = 0
    while (line := stream.readline().strip()):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    if not length:
        raise SystemExit("the server closed its output before replying to initialize")
    return json.loads(stream.read(length))


def initialize_time(command: list[str], env: dict[str, str]) -> float:
    """Seconds from starting the server to reading its reply to `initialize`."""
    started = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)
    assert process.stdin is not None and process.stdout is not None
    process.stdin.write(frame({"id": 1, "method": "initialize", "params": {
        "processId": None, "rootUri": None, "capabilities": {}}}))
    process.stdin.flush()
    while "id" not in (message := read_message(process.stdout)) or "method" in message:
        pass
    elapsed = time.perf_counter() - started
    process.stdin.write(frame({"id": 2, "method": "shutdown", "params": None}))
    process.stdin.write(frame({"method": "exit", "params": None}))
    process.stdin.flush()
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
    return elapsed


# The least a re-check in Python does: list every folder and stat every Python file.
WALK = """
import os
pending, count = ["."], 0
while pending:
    with os.scandir(pending.pop()) as listing:
        for entry in listing:
            if entry.is_dir():
                if entry.name != ".git":
                    pending.append(entry.path)
            elif entry.name.endswith((".py", ".pyi")):
                entry.stat()
                count += 1
"""


def instructions(command: list[str], cwd: pathlib.Path, env: dict[str, str]) -> int | None:
    """The instructions that `command` runs, as callgrind counts them (None without
    valgrind)."""
    if shutil.which("valgrind") is None:
        return None
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                             *command], cwd=cwd, env=env, capture_output=True, text=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].replace(",", ""))
    return None


def ruff_command(venv: pathlib.Path) -> str:
    beside = pathlib.Path(sys.executable).with_name("ruff")
    if beside.exists():
        return str(beside)
    from formatters import bench_environment

    return str(bench_environment(venv) / "ruff")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--rounds", type=int, default=20, metavar="N",
                        help="rounds of the small-file and server runs")
    parser.add_argument("--tree-rounds", type=int, default=5, metavar="N",
                        help="rounds of the tree runs")
    parser.add_argument("--copies", type=int, default=4, metavar="N")
    parser.add_argument("--venv", default=str(pathlib.Path.home() / ".cache" / "marlet-bench"))
    parser.add_argument("--against", metavar="VENV",
                        help="also time the warm check of the marlet of this environment")
    parser.add_argument("--callgrind", action=argparse.BooleanOptionalAction,
                        help="count instructions too (default: when the machine is loaded)")
    args = parser.parse_args()
    bin_dir = pathlib.Path(sys.executable).parent
    marlet, server = str(bin_dir / "marlet"), str(bin_dir / "marlet-server")
    ruff = ruff_command(pathlib.Path(args.venv))
    python = sys.executable
    with tempfile.TemporaryDirectory() as name:
        scratch = pathlib.Path(name)
        env = dict(os.environ, MARLET_CACHE_DIR=str(scratch / "cache"))
        env.pop("PYTHONDONTWRITEBYTECODE", None)  # as installed: bytecode is kept
        alone = scratch / "alone"
        alone.mkdir()
        (alone / "one.py").write_text(SMALL)
        project = scratch / "project"
        (project / ".git").mkdir(parents=True)
        (project / "pyproject.toml").write_text(PYPROJECT)
        (project / ".gitignore").write_text(GITIGNORE)
        (project / "src" / "example").mkdir(parents=True)
        (project / "src" / "example" / "one.py").write_text(SMALL)

        paths = corpus_paths(args.folder)
        root = pathlib.Path(os.path.commonpath([str(p.parent) for p in paths]))
        trees = {}
        against = str(pathlib.Path(args.against) / "bin" / "marlet") if args.against else None
        for tool in ("marlet", "ruff", *(["against"] if against else [])):
            tree = trees[tool] = scratch / f"tree-{tool}"
            (tree / ".git").mkdir(parents=True)
            (tree / ".gitignore").write_text(GITIGNORE)
            for copy in range(args.copies):
                for path in paths:
                    target = tree / str(copy) / path.relative_to(root)
                    target.parent.mkdir(parents=True, exist_ok=True)
                    shutil.copyfile(path, target)
        files = len(paths) * args.copies
        # Each tool checks its own formatted copy, its cache filled before timing.
        subprocess.run([ruff, "format", "."], cwd=trees["ruff"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([ruff, "format", "--check", "."], cwd=trees["ruff"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Formatted, then checked twice: the files the first run writes change their
        # folders, which the next run lists again (and a folder changed less than two seconds
        # before a run is listed again by the next one too).
        for command, copy_of in [(marlet, trees["marlet"])] + (
                [(against, trees["against"])] if against else []):
            for options in ([], ["--check"], ["--check"]):
                subprocess.run([command, *options, "."], cwd=copy_of, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(2.1)

        version = subprocess.run([marlet, "--version"], capture_output=True, text=True,
                                 env=env).stdout.split("(")[0].strip()
        print(f"{version}, CPython {sys.version.split()[0]}, {os.cpu_count()} CPUs")
        small = rounds({
            "python -c pass": ([python, "-c", "pass"], alone),
            "marlet --check FILE": ([marlet, "--check", "one.py"], alone),
            "in the project": ([marlet, "--check", "--force-exclude", "src/example/one.py"],
                               project),
        }, args.rounds, env)
        print(f"one small file, fresh processes, {args.rounds} rounds:")
        for name, times in small.items():
            line = f"  {name:36} {statistics.median(times) * 1000:7.1f} ms"
            if name != "python -c pass":
                line += f"   {ratio(small, name, 'python -c pass'):5.2f}x python -c pass"
            print(line)

        tree = rounds({
            "marlet --check --no-cache": ([marlet, "--check", "--no-cache", "."],
                                          trees["marlet"]),
            "marlet --check, warm cache": ([marlet, "--check", "."], trees["marlet"]),
            "ruff format --check, warm cache": ([ruff, "format", "--check", "."],
                                                trees["ruff"]),
            "python: os.scandir walk, a stat a file": ([python, "-c", WALK], trees["marlet"]),
            **({"against: marlet --check, warm": ([against, "--check", "."],
                                                          trees["against"])}
               if against else {}),
        }, args.tree_rounds, env)
        print(f"an unchanged tree of {files:,} files ({args.copies} copies), "
              f"{args.tree_rounds} rounds:")
        warm = "marlet --check, warm cache"
        for name, times in tree.items():
            print(f"  {name:36} {statistics.median(times):7.3f} s")
        print(f"  warm / uncached                      "
              f"{ratio(tree, warm, 'marlet --check --no-cache'):7.3f}")
        print(f"  warm / Ruff's warm check             "
              f"{ratio(tree, warm, 'ruff format --check, warm cache'):7.2f}x")
        walk = "python: os.scandir walk, a stat a file"
        print(f"  the Python walk alone / uncached     "
              f"{ratio(tree, walk, 'marlet --check --no-cache'):7.3f}")
        if against:
            other = "against: marlet --check, warm"
            print(f"  against's warm / uncached            "
                  f"{ratio(tree, other, 'marlet --check --no-cache'):7.3f}")
            print(f"  against's warm / Ruff's warm check   "
                  f"{ratio(tree, other, 'ruff format --check, warm cache'):7.2f}x")

        loaded = os.getloadavg()[0] > (os.cpu_count() or 1) / 2
        if args.callgrind or (args.callgrind is None and loaded):
            counted = {
                "python -c pass": ([python, "-c", "pass"], alone),
                "python -c 'import re'": ([python, "-c", "import re"], alone),
                "marlet --check FILE": ([marlet, "--check", "one.py"], alone),
                "in the project": ([marlet, "--check", "--force-exclude",
                                    "src/example/one.py"], project),
                "marlet --check, warm cache (tree)": ([marlet, "--check", "."], trees["marlet"]),
                **({"against: marlet --check FILE": ([against, "--check", "one.py"], alone),
                    "against: in the project": ([against, "--check", "--force-exclude",
                                                 "src/example/one.py"], project),
                    "against: warm cache (tree)": ([against, "--check", "."],
                                                   trees["against"])} if against else {}),
            }
            counts = {name: instructions(command, cwd, env)
                      for name, (command, cwd) in counted.items()}
            base = counts["python -c pass"]
            if base:
                print(f"instructions (callgrind; load average {os.getloadavg()[0]:.1f}):")
                for name, count in counts.items():
                    if count:
                        print(f"  {name:36} {count / 1e6:7.1f} M   {count / base:5.2f}x "
                              f"python -c pass")

        starts: dict[str, list[float]] = {"python -c pass": [], "marlet-server": [],
                                          "imports": []}
        imports = [python, "-c", "import lsprotocol.types, pygls.lsp.server"]
        for _ in range(args.rounds):
            starts["python -c pass"].append(timed([python, "-c", "pass"], alone, env))
            starts["marlet-server"].append(initialize_time([server], env))
            starts["imports"].append(timed(imports, alone, env))
        print(f"marlet-server, start to the reply to initialize, {args.rounds} rounds: "
              f"{statistics.median(starts['marlet-server']) * 1000:.0f} ms "
              f"({ratio(starts, 'marlet-server', 'python -c pass'):.1f}x python -c pass)")
        print(f"  python -c 'import lsprotocol.types, pygls.lsp.server' alone: "
              f"{statistics.median(starts['imports']) * 1000:.0f} ms")


if __name__ == "__main__":
    main()
