"""Black and Ruff, run on source text with the project's own configuration for them.

Black runs in this process through its own API, with the `black.Mode` that its command line
builds for the file's path (its own reading of `pyproject.toml`); it is imported only when
used. Ruff runs as the `ruff` executable, `ruff format` with `--stdin-filename` so that it
finds its configuration as it does for that path. A batch of files whose text is what is on
disk goes through one `ruff format --diff` process per chunk, which Ruff spreads over its own
threads; the others (edited text, line ranges, notebooks) go one process each, a few at a
time.

A formatter that refuses a file raises FormatterRefused with the formatter's own message in
one line; one that is not installed raises FormatterMissing, naming the extra to install.
"""

from __future__ import annotations

import hashlib
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, replace
from functools import lru_cache
from pathlib import Path
from typing import TYPE_CHECKING, Iterable, Sequence, Union

if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib

if TYPE_CHECKING:
    import black

LineRanges = Sequence[tuple[int, int]]
RUFF_TIMEOUT = 60.0  # seconds a Ruff process may take for one file
RUFF_CHUNK = 256  # files per batched Ruff process
RUFF_CONFIGS = (".ruff.toml", "ruff.toml", "pyproject.toml")


class FormatterError(Exception):
    """A formatter could not give a file's formatted text."""


class FormatterMissing(FormatterError):
    """The formatter is not installed."""


class FormatterRefused(FormatterError):
    """The formatter refused the file (a syntax error, an unsupported target, a crash or a
    timeout); the message is the formatter's own, in one line."""


class FormatterConfigError(FormatterError):
    """The formatter's configuration for the file cannot be read."""


def _one_line(message: str) -> str:
    lines = [line.strip() for line in message.strip().splitlines() if line.strip()]
    return " ".join(lines) if len(lines) <= 1 else f"{lines[0]} ... {lines[-1]}"


# Black ---------------------------------------------------------------------------------------


def _black() -> None:
    try:
        import black  # noqa: F401
    except ImportError:
        raise FormatterMissing(
            "Black is not installed; install it with: pip install 'marlet[black]'"
        ) from None


def black_version() -> str:
    """The installed Black's version, for cache keys (without importing Black)."""
    from importlib import metadata

    try:
        return metadata.version("black")
    except metadata.PackageNotFoundError:
        _black()  # importable without metadata: ask the module
        import black

        return str(getattr(black, "__version__", "unknown"))


@dataclass(frozen=True)
class BlackSettings:
    """The Black mode for one file, whether to skip Black's own safety check, and a
    fingerprint of both for cache keys."""

    mode: black.Mode
    fast: bool
    fingerprint: str


_black_configs: dict[str, bytes] = {}  # each configuration file read, by its content's hash


def _black_config_unchanged(config: str | None) -> bool:
    """False when `config` changed since Black read it: Black keeps what it reads of its
    configuration for the process, and a long-lived one (the server) must see edits."""
    if config is None:
        return True
    try:
        with open(config, "rb") as f:
            digest = hashlib.sha256(f.read()).digest()
    except OSError:
        return True
    seen = _black_configs.setdefault(config, digest)
    if seen == digest:
        return True
    _black_configs[config] = digest
    import black.files

    for cached in ("_load_toml", "_find_project_root_cached", "_cached_resolve"):
        clear = getattr(getattr(black.files, cached, None), "cache_clear", None)
        if clear is not None:
            clear()
    return False


def black_settings(path: str | os.PathLike[str], *, fast: bool = False) -> BlackSettings:
    """The settings Black's command line uses for `path` (absolute, need not exist): its
    `[tool.black]` table (found as Black finds it, `requires-python` giving the targets when
    none is set), `.pyi` and `.ipynb` as stubs and notebooks."""
    _black()
    import black
    import click

    name = os.fspath(path)
    for _ in range(2):
        try:
            # Black's own option parsing and configuration callback, without running it.
            ctx = black.main.make_context(
                "black", ["--stdin-filename", name, "-"], resilient_parsing=False
            )
        except click.ClickException as e:
            raise FormatterConfigError(_one_line(e.format_message())) from None
        if _black_config_unchanged(ctx.params.get("config")):
            break
    p = ctx.params
    mode = black.Mode(
        target_versions=set(p["target_version"] or ()),
        line_length=p["line_length"],
        is_pyi=p["pyi"] or name.endswith(".pyi"),
        is_ipynb=p["ipynb"] or name.endswith(".ipynb"),
        skip_source_first_line=p["skip_source_first_line"],
        string_normalization=not p["skip_string_normalization"],
        magic_trailing_comma=not p["skip_magic_trailing_comma"],
        preview=p["preview"],
        unstable=p["unstable"],
        python_cell_magics=set(p["python_cell_magics"]),
        enabled_features=set(p["enable_unstable_feature"]),
    )
    fast = fast or bool(p["fast"])
    return BlackSettings(mode, fast, f"{mode.get_cache_key()}-{int(fast)}")


def _black_refusal(e: Exception) -> FormatterRefused:
    context = getattr(e, "context", None)
    if context and getattr(e, "lineno", None) is not None:
        details = (getattr(e, "details", None) or "").strip().splitlines()
        tail = f": {details[-1].strip()}" if details else ""
        return FormatterRefused(f"{context}: {e.lineno}:{e.column}{tail}")  # type: ignore[attr-defined]
    return FormatterRefused(_one_line(str(e)) or type(e).__name__)


def _newline_of(text: str) -> str:
    """The newline Black writes a file back with: that of its first line."""
    end = text.find("\n")
    first = text if end < 0 else text[: end + 1]
    if first.endswith("\r\n"):
        return "\r" if "\r" in first[:-2] else "\r\n"
    if first.endswith("\n"):
        return "\r" if "\r" in first[:-1] else "\n"
    return "\r" if "\r" in first else "\n"


def black_format(text: str, settings: BlackSettings, line_ranges: LineRanges = ()) -> str:
    """`text` as Black writes the file: for a notebook (settings.mode.is_ipynb) the whole
    notebook's JSON, else the module; with line_ranges (1-based, inclusive), only those lines.
    Unchanged text comes back as it is; a changed one keeps the newline of its first line."""
    _black()
    import black
    from black.report import NothingChanged

    mode = settings.mode
    header = ""
    body = text
    if mode.skip_source_first_line:
        cut = text.find("\n") + 1 or len(text)
        header, body = text[:cut], text[cut:]
    newline = _newline_of(body)
    src = body.replace("\r\n", "\n").replace("\r", "\n")
    if mode.is_ipynb:
        if line_ranges:
            raise FormatterRefused("Cannot use --line-ranges with ipynb files.")
        black_format_cell("", settings)  # Black's notebook support is there
    try:
        dst = black.format_file_contents(
            src, fast=settings.fast, mode=mode, lines=list(line_ranges)
        )
    except NothingChanged:
        return text
    except ValueError as e:  # InvalidInput, a notebook's JSON
        raise _black_refusal(e) from None
    except Exception as e:  # Black's own safety check, or a crash
        raise _black_refusal(e) from None
    if newline != "\n":
        dst = dst.replace("\n", newline)
    return header + dst


def black_format_cell(code: str, settings: BlackSettings) -> str:
    """One notebook code cell as Black formats it inside a notebook (IPython magics masked,
    a trailing semicolon kept, no final newline); unchanged code comes back as it is."""
    _black()
    import black
    from black.handle_ipynb_magics import jupyter_dependencies_are_installed

    if not jupyter_dependencies_are_installed(warn=False):
        raise FormatterMissing(
            "Black's notebook support is not installed; install it with: "
            "pip install 'black[jupyter]'"
        )
    from black.report import NothingChanged

    mode = replace(settings.mode, is_ipynb=True)
    try:
        return black.format_cell(code, fast=settings.fast, mode=mode)
    except NothingChanged:
        return code
    except Exception as e:
        raise _black_refusal(e) from None


# Ruff ----------------------------------------------------------------------------------------


def ruff_binary() -> str:
    """The `ruff` executable: the one installed with this environment (`marlet[ruff]`), else
    the one on PATH."""
    try:
        from ruff import find_ruff_bin  # type: ignore[import-untyped,unused-ignore]

        found = str(os.fspath(find_ruff_bin()))
        if os.path.isfile(found):
            return found
    except (ImportError, FileNotFoundError):
        pass
    found_on_path = shutil.which("ruff")
    if found_on_path is None:
        raise FormatterMissing(
            "Ruff is not installed; install it with: pip install 'marlet[ruff]'"
        )
    return found_on_path


@lru_cache(maxsize=None)
def _ruff_version(binary: str, mtime_ns: int) -> str:
    try:
        done = subprocess.run(
            [binary, "--version"], capture_output=True, text=True, timeout=RUFF_TIMEOUT
        )
    except (OSError, subprocess.TimeoutExpired) as e:
        raise FormatterRefused(f"{binary} --version: {e}") from None
    return done.stdout.strip().rpartition(" ")[2]


def ruff_version(binary: str | None = None) -> str:
    """The version of `binary` (default: ruff_binary()), for cache keys."""
    binary = binary or ruff_binary()
    return _ruff_version(binary, os.stat(binary).st_mtime_ns)


@dataclass(frozen=True)
class RuffJob:
    """One file for Ruff: its absolute path (config discovery and exclusions go by it), its
    text, and the lines to format (1-based, inclusive; empty: all)."""

    path: str
    text: str
    line_ranges: tuple[tuple[int, int], ...] = ()


RuffResult = Union[str, FormatterError]


def _ruff_refusal(stderr: str, returncode: int) -> FormatterRefused:
    lines = [line for line in stderr.splitlines() if line.strip()]
    for line in lines:
        if line.startswith("error: "):
            return FormatterRefused(line[len("error: "):].strip())
    if lines and lines[0].strip() == "ruff failed":
        # Its causes, one a line, then for a TOML error the source shown with a gutter and
        # the reason on the last line.
        causes = [line.strip()[len("Cause:"):].strip()
                  for line in lines if line.strip().startswith("Cause:")]
        last = lines[-1].strip()
        if causes and not last.startswith("Cause:") and "|" not in last:
            causes.append(last)
        if causes:
            return FormatterRefused("ruff failed: " + ": ".join(causes))
    if lines:
        return FormatterRefused(_one_line(lines[0]))
    return FormatterRefused(f"ruff exited with status {returncode}")


def _ruff_stdin(binary: str, job: RuffJob, cwd: str, timeout: float) -> str:
    """One file through `ruff format --stdin-filename`; several ranges one at a time, from
    the last up, so that the earlier ones keep their line numbers."""
    text = job.text
    ranges: list[tuple[int, int] | None] = [*sorted(job.line_ranges, reverse=True)] or [None]
    for line_range in ranges:
        args = [binary, "format", "--no-cache", "--stdin-filename", job.path]
        if line_range is not None:
            first, last = line_range
            args.append(f"--range={max(first, 1)}:1-{last + 1}:1")
        args.append("-")
        try:
            done = subprocess.run(
                args, input=text.encode(), capture_output=True, cwd=cwd, timeout=timeout
            )
        except subprocess.TimeoutExpired:
            raise FormatterRefused(f"ruff did not finish within {timeout:g} s") from None
        except OSError as e:
            raise FormatterMissing(f"cannot run ruff: {e}") from None
        if done.returncode != 0:
            raise _ruff_refusal(done.stderr.decode(errors="replace"), done.returncode)
        text = done.stdout.decode()
    return text


def _split_lf(text: str) -> list[str]:
    """The lines of `text`, each with its "\\n": only "\\n" ends a line here, as in a diff."""
    parts = text.split("\n")
    lines = [part + "\n" for part in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def _hunk_counts(header: str) -> tuple[int, int, int] | None:
    """The old start, old count and new count of a hunk header `@@ -a[,b] +c[,d] @@`."""
    fields = header.split()
    if len(fields) < 4 or fields[0] != "@@" or fields[3] != "@@":
        return None
    try:
        start, _, old = fields[1][1:].partition(",")
        new = fields[2][1:].partition(",")[2]
        return int(start), int(old or 1), int(new or 1)
    except ValueError:
        return None


def _parse_diffs(out: str, cwd: str) -> dict[str, list[list[str]]] | None:
    """The hunks of a `ruff format --diff` output by absolute path: each hunk its header's
    numbers (as text) and its lines; None when the output does not read as such a diff."""
    lines = _split_lf(out)
    diffs: dict[str, list[list[str]]] = {}
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i]
        if line == "\n":
            i += 1
            continue
        if not (line.startswith("--- ") and i + 1 < n and lines[i + 1].startswith("+++ ")):
            return None
        path = os.path.normpath(os.path.join(cwd, line[4:].rstrip("\n")))
        hunks = diffs.setdefault(path, [])
        i += 2
        while i < n and lines[i].startswith("@@"):
            counts = _hunk_counts(lines[i])
            if counts is None:
                return None
            hunk = [lines[i]]
            i += 1
            old, new = counts[1], counts[2]
            while i < n and (old > 0 or new > 0 or lines[i].startswith("\\")):
                kind = lines[i][:1]
                if kind == " ":
                    old -= 1
                    new -= 1
                elif kind == "-":
                    old -= 1
                elif kind == "+":
                    new -= 1
                elif kind != "\\":
                    return None
                hunk.append(lines[i])
                i += 1
            if old or new:
                return None
            hunks.append(hunk)
    return diffs


def _apply_diff(text: str, hunks: list[list[str]]) -> str | None:
    """`text` with one file's hunks applied; None when they do not fit it (the file changed
    since it was read)."""
    old = _split_lf(text)
    out: list[str] = []
    at = 0  # the next line of `old` to copy
    for hunk in hunks:
        counts = _hunk_counts(hunk[0])
        assert counts is not None
        begin = counts[0] - (0 if counts[1] == 0 else 1)
        if begin < at:
            return None
        out.extend(old[at:begin])
        at = begin
        last = ""  # the side of the line before a "\\ No newline" marker
        for line in hunk[1:]:
            kind, body = line[:1], line[1:]
            if kind == "\\":  # "\\ No newline at end of file": after the new side's line,
                if last == "+" and out[-1].endswith("\n"):  # that line has none
                    out[-1] = out[-1][:-1]
                continue
            if kind in (" ", "-"):
                if at >= len(old) or old[at].rstrip("\n") != body.rstrip("\n"):
                    return None
                if kind == " ":
                    out.append(old[at])
                at += 1
            else:
                out.append(body if body.endswith("\n") else body + "\n")
            last = kind
    out.extend(old[at:])
    return "".join(out)


def _ruff_diff_chunk(
    binary: str, jobs: list[RuffJob], cwd: str, timeout: float
) -> dict[str, RuffResult | None]:
    """Files that are on disk as their text, through one `ruff format --diff`. None for a
    file whose answer must come from its own process (a refusal, a diff that does not fit)."""
    args = [binary, "format", "--no-cache", "--diff", "--", *(job.path for job in jobs)]
    results: dict[str, RuffResult | None] = {job.path: None for job in jobs}
    try:
        done = subprocess.run(args, capture_output=True, cwd=cwd, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return results
    if done.returncode not in (0, 1, 2):
        return results
    diffs = _parse_diffs(done.stdout.decode(errors="replace"), cwd)
    if diffs is None or not diffs.keys() <= results.keys():
        return results
    stderr = done.stderr.decode(errors="replace")
    named = [
        job
        for job in jobs
        if job.path in stderr or os.path.relpath(job.path, cwd) in stderr
    ]
    if done.returncode == 2 and not named:
        return results  # an error that names no file: every file asks on its own
    refused = {job.path for job in named}
    for job in jobs:
        if job.path in refused:
            continue  # refused or warned about: its own process says why
        hunks = diffs.get(job.path)
        results[job.path] = job.text if hunks is None else _apply_diff(job.text, hunks)
    return results


def _on_disk(job: RuffJob) -> bool:
    try:
        with open(job.path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return data == job.text.encode()


def ruff_format_many(
    jobs: Iterable[RuffJob],
    *,
    cwd: str | os.PathLike[str] | None = None,
    binary: str | None = None,
    timeout: float = RUFF_TIMEOUT,
    workers: int = 4,
) -> list[RuffResult]:
    """Each job's text as `ruff format` run in `cwd` writes that file (its configuration found
    as for job.path), or the FormatterError that says why not, in the order of `jobs`.

    Files whose text is what is on disk, with "\\n" newlines and no line ranges, go through
    one `ruff format --diff` per chunk of files; the others, and any file that chunk could not
    answer for, through one `ruff format --stdin-filename` each, `workers` at a time. Every
    process is bounded by `timeout`; a chunk that is not done by then is answered file by
    file."""
    binary = binary or ruff_binary()
    cwd = os.fspath(cwd) if cwd is not None else os.getcwd()
    todo = list(jobs)
    results: dict[int, RuffResult] = {}
    batchable = [
        i
        for i, job in enumerate(todo)
        if not job.line_ranges
        and job.path.endswith((".py", ".pyi"))
        and "\r" not in job.text
        and job.text.endswith("\n")
        and _on_disk(job)
    ]
    single = sorted(set(range(len(todo))) - set(batchable))
    # Several copies of one path cannot share a chunk's answer.
    seen: set[str] = set()
    for i in list(batchable):
        if todo[i].path in seen:
            batchable.remove(i)
            single.append(i)
        seen.add(todo[i].path)

    def run_chunk(chunk: list[int]) -> None:
        answers = _ruff_diff_chunk(binary, [todo[i] for i in chunk], cwd, timeout)
        for i in chunk:
            answer = answers[todo[i].path]
            if answer is None:
                single.append(i)
            else:
                results[i] = answer

    def run_one(i: int) -> None:
        try:
            results[i] = _ruff_stdin(binary, todo[i], cwd, timeout)
        except FormatterError as e:
            results[i] = e

    chunks = [batchable[k : k + RUFF_CHUNK] for k in range(0, len(batchable), RUFF_CHUNK)]
    # Ruff spreads a chunk over its own threads: two chunks at a time keep the cores busy.
    with ThreadPoolExecutor(max(1, min(2, workers))) as pool:
        list(pool.map(run_chunk, chunks))
    with ThreadPoolExecutor(max(1, workers)) as pool:
        list(pool.map(run_one, sorted(single)))
    return [results[i] for i in range(len(todo))]


def ruff_format(
    path: str | os.PathLike[str],
    text: str,
    line_ranges: LineRanges = (),
    *,
    cwd: str | os.PathLike[str] | None = None,
    binary: str | None = None,
    timeout: float = RUFF_TIMEOUT,
) -> str:
    """`text` as `ruff format` writes the file at `path` (absolute); a notebook (`.ipynb`)
    is its whole JSON. Raises FormatterError."""
    job = RuffJob(os.fspath(path), text, tuple(line_ranges))
    binary = binary or ruff_binary()
    return _ruff_stdin(binary, job, os.fspath(cwd) if cwd is not None else os.getcwd(), timeout)


def _ruff_config_in(folder: Path) -> Path | None:
    for name in RUFF_CONFIGS:
        candidate = folder / name
        if not candidate.is_file():
            continue
        if name != "pyproject.toml":
            return candidate
        try:
            with open(candidate, "rb") as f:
                if "ruff" in tomllib.load(f).get("tool", {}):
                    return candidate
        except (OSError, tomllib.TOMLDecodeError):
            return candidate  # Ruff will say what is wrong with it
    return None


def _user_ruff_config() -> Path | None:
    base = os.environ.get("XDG_CONFIG_HOME") or os.path.join(Path.home(), ".config")
    folder = Path(base) / "ruff"
    return _ruff_config_in(folder) if folder.is_dir() else None


def _with_extends(config: Path) -> list[Path]:
    chain = [config]
    while len(chain) < 16:
        try:
            with open(chain[-1], "rb") as f:
                data = tomllib.load(f)
        except (OSError, tomllib.TOMLDecodeError):
            break
        if chain[-1].name == "pyproject.toml":
            data = data.get("tool", {}).get("ruff", {})
        extend = data.get("extend")
        if not isinstance(extend, str):
            break
        chain.append((chain[-1].parent / os.path.expanduser(extend)).resolve())
    return chain


def ruff_fingerprints(
    paths: Iterable[str | os.PathLike[str]], *, cwd: str | os.PathLike[str] | None = None
) -> list[str]:
    """For each path, a hash of the Ruff configuration files that decide its settings: the
    nearest one above it (else the one of `cwd`, else the user's), and those it extends."""
    folder_config: dict[Path, Path | None] = {}

    def nearest(folder: Path) -> Path | None:
        walked = []
        found: Path | None = None
        for f in (folder, *folder.parents):
            if f in folder_config:
                found = folder_config[f]
                break
            walked.append(f)
            found = _ruff_config_in(f)
            if found is not None:
                break
        for f in walked:
            folder_config[f] = found
        return found

    base = Path(os.fspath(cwd) if cwd is not None else os.getcwd())
    fallback: list[Path | None] = []
    prints: dict[Path | None, str] = {}
    out = []
    for path in paths:
        config = nearest(Path(os.fspath(path)).parent)
        if config is None:
            if not fallback:
                fallback.append(nearest(base) or _user_ruff_config())
            config = fallback[0]
        if config not in prints:
            digest = hashlib.sha256()
            for part in _with_extends(config) if config is not None else []:
                digest.update(os.fsencode(part) + b"\0")
                try:
                    digest.update(part.read_bytes())
                except OSError:
                    digest.update(b"\0missing")
                digest.update(b"\0")
            prints[config] = digest.hexdigest()[:32]
        out.append(prints[config])
    return out
