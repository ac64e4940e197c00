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
import sys, time, _marlet
code = open(sys.argv[1], "rb").read().decode("utf-8")

def resident(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field))

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # start the peak afresh, so that reading the file does not count
before = resident("VmRSS:")
start = time.perf_counter()
_marlet.PythonLineTokenizer().reformat_buffer(code)
seconds = time.perf_counter() - start
peak = resident("VmHWM:")
start = time.perf_counter()
code.encode("utf-8").decode("utf-8")  # the round trip that any call must pay
floor = time.perf_counter() - start
print(before, peak, seconds, floor)
"""


def reformat_in_child(path: pathlib.Path) -> tuple[int, int, float, float]:
    """Resident bytes of a fresh interpreter that holds the text of the file at `path`, its
    peak resident bytes while it reformats that text as one buffer, the seconds the call took,
    and the seconds of a plain UTF-8 encode and decode of the same text (Linux only: the peak
    is read from /proc)."""
    out = subprocess.run([sys.executable, "-c", PROBE, str(path)], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), float(out[2]), float(out[3])
