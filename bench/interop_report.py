"""How marlet's fences fare with Black and Ruff: a report, not a test.

    python bench/interop_report.py [FOLDER] [--tools black ruff] [--every N] [--venv DIR]

For each tool, on a fresh copy of the corpus: `tool`, then `marlet --add-fmt-tag`, then
`tool --check` and `marlet --add-fmt-tag --check`. Reported: files, aligned runs written,
runs left unaligned because no fence could protect them, files the tool would change
afterwards, files a second marlet run would change, and fenced runs that the tool changes
when it formats marlet's output. Black and Ruff come from the benchmark's own virtual
environment (see formatters.py); marlet runs from the interpreter that runs this script.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths  # noqa: E402
from formatters import bench_environment  # noqa: E402

FENCED = re.compile(r"^[ \t]*#             fmt: off\n.*?^[ \t]*#             fmt: on\n",
                    re.MULTILINE | re.DOTALL)


def parses(path: pathlib.Path) -> bool:
    import ast
    import tokenize
    import warnings

    try:
        with tokenize.open(path) as f, warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ast.parse(f.read())
        return True
    except (SyntaxError, ValueError, UnicodeDecodeError):
        return False


def tool_command(bin_dir: pathlib.Path, tool: str, check: bool) -> list[str]:
    if tool == "black":
        return [str(bin_dir / "black"), "-q", *(["--check"] if check else []), "--target-version",
                f"py3{sys.version_info[1]}"]
    return [str(bin_dir / "ruff"), "format", "-q", "--isolated", "--no-cache",
            *(["--check"] if check else []), "--target-version", f"py3{sys.version_info[1]}"]


def changed_by(command: list[str], folder: pathlib.Path) -> list[str]:
    """Files that `command --check` (quiet is dropped) says it would change."""
    loud = [part for part in command if part != "-q"]
    if "format" in loud:
        loud.append("--output-format=concise")
    out = subprocess.run([*loud, str(folder)], capture_output=True, text=True)
    text = out.stdout + out.stderr
    names = re.findall(r"^would reformat (.+)$", text, re.MULTILINE)  # black
    names += re.findall(r"^(.+?):\d+:\d+: unformatted:", text, re.MULTILINE)  # ruff
    return sorted(set(names))


def report(tool: str, bin_dir: pathlib.Path, paths: list[pathlib.Path], root: pathlib.Path,
           work: pathlib.Path) -> dict[str, int]:
    from marlet import _native, files

    tree = work / tool
    for path in paths:
        target = tree / path.relative_to(root)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    subprocess.run([*tool_command(bin_dir, tool, False), str(tree)], capture_output=True)
    aligned = unprotected = 0
    for target in sorted(tree.rglob("*.py")):
        try:
            text = files.decode(target.read_bytes()).text
        except files.SourceError:
            continue
        result = _native.format_source(text, add_fmt_tag=True)
        aligned += result.aligned_runs
        unprotected += result.unprotected_runs
    marlet = [sys.executable, "-m", "marlet", "-q", "--add-fmt-tag"]
    subprocess.run([*marlet, str(tree)], check=False)
    tool_after = changed_by(tool_command(bin_dir, tool, True), tree)
    marlet_after = subprocess.run([*marlet, "--check", "-v", str(tree)], capture_output=True,
                                  text=True).stderr.count("would reformat ")
    # Every fenced run as marlet wrote it, against the tool's output for the same file.
    before = {p: FENCED.findall(p.read_text(errors="surrogateescape"))
              for p in tree.rglob("*.py")}
    subprocess.run([*tool_command(bin_dir, tool, False), str(tree)], capture_output=True)
    runs_changed = 0
    for path, runs in before.items():
        kept = path.read_text(errors="surrogateescape")
        runs_changed += sum(1 for run in runs if run not in kept)
    return {"files": len(paths), "aligned runs": aligned, "left unaligned": unprotected,
            "files the tool changes after marlet": len(tool_after),
            "files a second marlet run changes": marlet_after,
            "fenced runs the tool changes": runs_changed}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--tools", nargs="+", default=["black", "ruff"])
    parser.add_argument("--every", type=int, default=1, help="take every Nth file only")
    parser.add_argument("--venv", default=str(pathlib.Path.home() / ".cache" / "marlet-bench"))
    args = parser.parse_args()
    bin_dir = bench_environment(pathlib.Path(args.venv))
    paths = [p for p in corpus_paths(args.folder)[:: args.every] if parses(p)]
    root = pathlib.Path(args.folder) if args.folder else pathlib.Path(
        __import__("sysconfig").get_paths()["stdlib"])
    versions = {t: subprocess.run(tool_command(bin_dir, t, False)[:1] + (
        ["--version"] if t == "black" else ["--version"]), capture_output=True,
        text=True).stdout.split("\n")[0] for t in args.tools}
    print(f"corpus: {root} ({len(paths)} files that parse), Python "
          f"{sys.version.split()[0]}")
    with tempfile.TemporaryDirectory() as work:
        for tool in args.tools:
            figures = report(tool, bin_dir, paths, root, pathlib.Path(work))
            print(f"\n{versions[tool]}")
            for key, value in figures.items():
                print(f"  {key:40} {value:>8,}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
