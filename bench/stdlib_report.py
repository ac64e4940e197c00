"""Reformats every module of a Python tree and reports what happened to it.

    python bench/stdlib_report.py [FOLDER]   # default: the running interpreter's stdlib

Prints the files read, how many keep their AST with and without fences, how many are unchanged
by a second pass, and the throughput of reformat_buffer in MB/s.
"""

import ast
import pathlib
import sys
import sysconfig
import time
import tokenize
import warnings

import _marlet


def sources(root: pathlib.Path):
    for path in sorted(root.rglob("*.py")):
        if "site-packages" in path.parts:
            continue
        try:
            with tokenize.open(path) as f:
                yield path, f.read()
        except (SyntaxError, UnicodeDecodeError, OSError):
            continue


def dump(code: str):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return ast.dump(ast.parse(code))
    except (SyntaxError, ValueError):
        return None


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else sysconfig.get_paths()["stdlib"])
    tok = _marlet.PythonLineTokenizer()
    files = parsed = 0
    preserved = {False: 0, True: 0}
    stable = {False: 0, True: 0}
    size = 0
    seconds = 0.0
    broken = []
    for path, code in sources(root):
        files += 1
        before = dump(code)
        if before is None:
            continue
        parsed += 1
        size += len(code.encode("utf-8"))
        for tag in (False, True):
            start = time.perf_counter()
            once = tok.reformat_buffer(code, tag)
            seconds += time.perf_counter() - start
            if dump(once) == before:
                preserved[tag] += 1
            else:
                broken.append(f"{path} (add_fmt_tag={tag})")
            if tok.reformat_buffer(once, tag) == once:
                stable[tag] += 1
    print(f"corpus: {root}")
    print(f"files read:                 {files}")
    print(f"files that parse:           {parsed} ({size / 1e6:.1f} MB)")
    for tag in (False, True):
        label = "with fences" if tag else "no fences  "
        print(f"AST preserved, {label}:  {preserved[tag]} of {parsed}")
        print(f"unchanged by a second pass, {label}: {stable[tag]} of {parsed}")
    print(f"reformat_buffer throughput: {2 * size / 1e6 / seconds:.0f} MB/s")
    for line in broken[:20]:
        print("AST changed:", line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
