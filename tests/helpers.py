"""What the tests share: the two lines most of them format, marlet's fence lines, and one way
to run the `marlet` command.

`run_marlet(...)` runs the command in this process through `cli.main`, with its own standard
streams and working folder, which costs a small part of starting an interpreter; with
`process=True` it runs `python -m marlet` instead, for what only a process shows: signals, the
interpreter's start-up, worker processes, a run that might hang. Both give a `Result` alike.
"""

from __future__ import annotations

import contextlib
import dataclasses
import io
import os
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace
from typing import Callable, Iterator, Mapping

UNALIGNED = "x = 1\nfoo = 22\n"
ALIGNED = "x   = 1\nfoo = 22\n"
OFF = "#             fmt: off"  # the fence lines marlet writes
ON = "#             fmt: on"


@dataclasses.dataclass
class Result:
    """How a run of the command ended: its exit status, the bytes it wrote to standard output
    (formatted code, diffs) and what it told on standard error."""

    returncode: int
    stdout: bytes
    stderr: str


def run_marlet(*args: object, cwd: str | Path | None = None, stdin: bytes = b"",
               env: Mapping[str, str] | None = None, process: bool = False,
               timeout: float | None = None) -> Result:
    """Runs `marlet ARGS...` in `cwd` with `stdin` as its standard input and the variables of
    `env` added to the environment."""
    argv = [str(arg) for arg in args]
    if process:
        done = subprocess.run([sys.executable, "-m", "marlet", *argv], cwd=cwd, input=stdin,
                              capture_output=True, timeout=timeout,
                              env=None if env is None else {**os.environ, **env})
        return Result(done.returncode, done.stdout, done.stderr.decode("utf-8", "replace"))
    assert timeout is None, "only a process can be timed out"
    from marlet import cli

    out, err = io.BytesIO(), io.BytesIO()
    with _environment(env or {}), _folder(cwd), _streams(stdin, out, err):
        try:
            status = cli.main(argv)
        except SystemExit as end:  # argparse: usage errors and --version
            status = _exit_status(end.code)
    return Result(status, out.getvalue(), err.getvalue().decode("utf-8", "replace"))


def _exit_status(code: object) -> int:
    if code is None:
        return 0
    if isinstance(code, int):
        return code
    sys.stderr.write(f"{code}\n")  # as the interpreter does with a message
    return 1


@contextlib.contextmanager
def _streams(stdin: bytes, out: io.BytesIO, err: io.BytesIO) -> Iterator[None]:
    saved = sys.stdin, sys.stdout, sys.stderr
    ours = (io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8"),
            io.TextIOWrapper(out, encoding="utf-8"),
            io.TextIOWrapper(err, encoding="utf-8", errors="backslashreplace"))
    sys.stdin, sys.stdout, sys.stderr = ours
    try:
        yield
    finally:
        sys.stdin, sys.stdout, sys.stderr = saved
        for stream in ours:  # what is left goes to the buffers, which stay open
            stream.flush()
            stream.detach()


@contextlib.contextmanager
def _folder(cwd: str | Path | None) -> Iterator[None]:
    saved = os.getcwd()
    if cwd is not None:
        os.chdir(cwd)
    try:
        yield
    finally:
        os.chdir(saved)


@contextlib.contextmanager
def _environment(variables: Mapping[str, str]) -> Iterator[None]:
    saved = {name: os.environ.get(name) for name in variables}
    os.environ.update(variables)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


class FakeLayout:
    """The native entry with its layout replaced: `layout(code)` gives the pass's text (or
    raises), `stable` what its check's pass finds; the token check is the real one."""

    def __init__(self, layout: Callable[[str], str], stable: bool = True) -> None:
        from marlet import _native

        self._layout, self._stable, self._real = layout, stable, _native

    def format_source(self, code: str, *, confirm: bool = True, check_tokens: bool = False,
                      **_: object) -> SimpleNamespace:
        text = self._layout(code)
        stable = self._stable or not confirm
        tokens = self._real.check_tokens(code, text) if check_tokens and stable else None
        return SimpleNamespace(text=text, stable=stable, tokens=tokens, passes=1 + confirm)

    def format_lf(self, code: str, anchors: bool, line_length: int, add_fmt_tag: bool,
                  safe: bool) -> SimpleNamespace:
        return self.format_source(code, confirm=safe, check_tokens=safe)

    def __getattr__(self, name: str) -> object:
        return getattr(self._real, name)
