"""f-strings run to their real closing quote, replacement fields and all (PEP 701 on 3.12+).

Checked against the interpreter's own tokenizer: every string literal that Python sees on a
line (a STRING token, or an FSTRING_START..FSTRING_END span on 3.12+) is one token of
marlet's, prefix included, and marlet finds no string where Python has none."""

from __future__ import annotations

import ast
import io
import pathlib
import re
import sys
import sysconfig
import tokenize

import pytest

import marlet

STRING_TOKEN = re.compile(r"^[A-Za-z]{0,2}['\"]")


@pytest.mark.parametrize(
    "line, tokens",
    [
        ('x = f"{d["a"]}"', ["x", "=", 'f"{d["a"]}"']),  # 3.12: the field holds the quote
        ('f"{f"{1}"}" y', ['f"{f"{1}"}"', "y"]),  # nested f-string, same quote
        ('f"{"}"}" + 2', ['f"{"}"}"', "+", "2"]),  # a brace inside a nested literal
        ('f"{{a}}" + b', ['f"{{a}}"', "+", "b"]),  # literal braces
        ('f"{x:{w}.{p}f}" + 1', ['f"{x:{w}.{p}f}"', "+", "1"]),  # fields in the format specifier
        ('rf"{a!r:>{w}}" x', ['rf"{a!r:>{w}}"', "x"]),
        ("f'{d[\"k\"]:>{w}}' + f'{y}'", ["f'{d[\"k\"]:>{w}}'", "+", "f'{y}'"]),
        ('F"""{a["""b"""]}""" z', ['F"""{a["""b"""]}"""', "z"]),
        ('f"{ {"a": 1}["a"] }" w', ['f"{ {"a": 1}["a"] }"', "w"]),  # a dict in a field
        ('f"{x:"', ['f"{x:"']),  # an open field does not close the string
        # A backslash never takes a brace along; \N{...} names a character unless raw.
        ("fr'\\{{', '\\\\{')", ["fr'\\{{'", ",", "'\\\\{'", ")"]),
        ('f"\\N{DASH}{x}" + 1', ['f"\\N{DASH}{x}"', "+", "1"]),
        ('rf"\\N{x}" + 1', ['rf"\\N{x}"', "+", "1"]),
    ],
)
def test_fstring_tokens(tok, line, tokens):
    assert tok.tokenize(line) == tokens


PEP701 = 'd = {"a": 1, "bb": 2}\nx = f"{d["a"]}"\nyy = f"{d["bb"]}"\nz = f"{d["a"]:{w}}"\n'


@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_pep701_fields_keep_their_text(tok, add_fmt_tag):
    out = tok.reformat_buffer(PEP701, add_fmt_tag)
    assert 'x  = f"{d["a"]}"\n' in out and 'yy = f"{d["bb"]}"\n' in out
    if sys.version_info >= (3, 12):  # where this is valid Python
        assert ast.dump(ast.parse(out)) == ast.dump(ast.parse(PEP701))
        assert marlet.format_str(PEP701, add_fmt_tag=add_fmt_tag) == out


def test_a_multiline_fstring_is_left_as_it_is(tok):
    code = 'a = f"""x {y["k"]}\n  b = 1\n  ccc = 2 {z}\n"""\nq = 1\n'
    assert tok.reformat_buffer(code) == code


def python_strings(source: str) -> dict[int, list[str]]:
    """The string literals Python sees, by line, for the lines that hold them whole."""
    lines = io.StringIO(source).readlines()
    found: dict[int, list[str]] = {}
    spanned: set[int] = set()
    starts: list[tuple[int, int]] = []
    for t in tokenize.generate_tokens(io.StringIO(source).readline):
        name = tokenize.tok_name[t.type]
        if name == "FSTRING_START":
            starts.append(t.start)
            continue
        if name == "FSTRING_END":
            start = starts.pop()
            if starts:  # nested: part of the outer literal
                continue
        elif name == "STRING" and not starts:
            start = t.start
        else:
            continue
        (row, col), (end_row, end_col) = start, t.end
        if row != end_row:
            spanned.update(range(row, end_row + 1))
            continue
        found.setdefault(row, []).append(lines[row - 1][col:end_col])
    for row in spanned:
        found[row] = None  # type: ignore[assignment]
    return found


def stdlib_files(every: int):
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    for path in sorted(root.rglob("*.py"))[::every]:
        if "site-packages" in path.parts:
            continue
        try:
            with tokenize.open(path) as f:
                source = f.read()
            strings = python_strings(source)
        except (SyntaxError, UnicodeDecodeError, tokenize.TokenError, IndentationError):
            continue
        yield path, source, strings


# The pure-Python tokenizer before 3.12 is slow: a sample there, everything on 3.12+.
@pytest.mark.parametrize("every", [1 if sys.version_info >= (3, 12) else 7])
def test_string_tokens_equal_pythons_on_the_stdlib(tok, every):
    mismatches = []
    lines_checked = 0
    for path, source, strings in stdlib_files(every):
        in_string = set()
        for row, found in strings.items():
            if found is None:
                in_string.add(row)
        for row, line in enumerate(source.split("\n"), start=1):
            if row in in_string or line.rstrip().endswith("\\"):
                continue
            ours = [t for t in tok.tokenize(line) if STRING_TOKEN.match(t)]
            theirs = strings.get(row, [])
            lines_checked += 1
            if ours != theirs:
                mismatches.append(f"{path}:{row}: {ours} != {theirs}")
    assert lines_checked > 10_000
    assert not mismatches, "\n".join(mismatches[:10])
