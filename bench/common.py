"""Shared by the benchmarks: the corpus of Python files and a child-process memory probe."""

from __future__ import annotations

import pathlib
import subprocess
import sys
import sysconfig
import tokenize


def corpus_paths(folder: str | None = None) -> list[pathlib.Path]:
    """Every .py file of `folder`, or of the running interpreter's standard library, that
    decodes; site-packages is left out."""
    root = pathlib.Path(folder or sysconfig.get_paths()["stdlib"])
    paths = []
    for path in sorted(root.rglob("*.py")):
        if "site-packages" in path.parts or not path.is_file():
            continue
        try:
            with tokenize.open(path) as f:
                f.read()
        except (SyntaxError, UnicodeDecodeError, OSError):
            continue
        paths.append(path)
    return paths


def read_sources(paths: list[pathlib.Path]) -> list[str]:
    sources = []
    for path in paths:
        with tokenize.open(path) as f:
            sources.append(f.read())
    return sources


PROBE = r"""
import resource, sys, time, _marlet
code = open(sys.argv[1], encoding="utf-8").read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
_marlet.PythonLineTokenizer().reformat_buffer(code)
seconds = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(before * 1024, after * 1024, seconds)
"""


def reformat_in_child(path: pathlib.Path) -> tuple[int, int, float]:
    """Peak resident bytes of a fresh interpreter before and after it reformats the file at
    `path` as one buffer, and the seconds the call took."""
    out = subprocess.run([sys.executable, "-c", PROBE, str(path)], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), float(out[2])
