"""f-strings and template strings run to their real closing quote, replacement fields and all
(PEP 701 on 3.12+, PEP 750 on 3.14+).

Checked against the interpreter's own tokenizer: every string literal that Python sees on a
line (a STRING token, or an FSTRING_START..FSTRING_END or TSTRING_START..TSTRING_END span) is
one token of marlet's, prefix included, and marlet finds no string where Python has none."""

from __future__ import annotations

import ast
import io
import re
import sys
import tokenize

import pytest
import stdlib_corpus
from helpers import run_marlet

import marlet
from marlet import _native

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
        # Template strings: t and T, alone or with r in either order and any case.
        ('x = t"{a}" + T"b"', ["x", "=", 't"{a}"', "+", 'T"b"']),
        ("tr'{a!r:>{w}}' Rt'{d[\"k\"]}'", ["tr'{a!r:>{w}}'", "Rt'{d[\"k\"]}'"]),
        ('rT"\\{{" + 1', ['rT"\\{{"', "+", "1"]),
        ('t"{t"{1}"}" + t"""{a["""b"""]}"""', ['t"{t"{1}"}"', "+", 't"""{a["""b"""]}"""']),
        ('tb"x" ft"y" tt"z"', ["tb", '"x"', "ft", '"y"', "tt", '"z"']),  # no prefixes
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
        assert marlet.format_str(PEP701, add_fmt_tag=add_fmt_tag, layout="tokens") == out


def test_a_multiline_fstring_is_left_as_it_is(tok):
    code = 'a = f"""x {y["k"]}\n  b = 1\n  ccc = 2 {z}\n"""\nq = 1\n'
    assert tok.reformat_buffer(code) == code


# A replacement field may go on over several lines, in one-quote f-strings too (3.12+); with
# "=" the field's text is part of the value, so not a byte of it may change.
MULTILINE_FIELDS = [
    ('x = f"{\n    a = }"\n', (3, 12)),
    ('x = f"{a +\n  {"k": b}["k"]} and {\nc!r:>{w}}"\n', (3, 12)),
    ("x = t'{\n    a = }'\n", (3, 14)),
    ('x = f"""{\n  a = }\n  b = {c}\n"""\n', (3, 10)),
    ('x = t"""{a}\n  b = 1\n  ccc = 2\n"""\n', (3, 14)),
]


@pytest.mark.parametrize("add_fmt_tag", [False, True])
@pytest.mark.parametrize("literal, since", MULTILINE_FIELDS)
def test_a_field_over_several_lines_passes_through(tok, literal, since, add_fmt_tag):
    code = "aa = 1\nb = 2\n" + literal + "cc = 3\nd = 4\n"
    out = tok.reformat_buffer(code, add_fmt_tag)
    assert literal in out  # no fence inside it, no line of it touched
    assert out.count("fmt: off") == (2 if add_fmt_tag else 0)
    if sys.version_info >= since:
        assert ast.dump(ast.parse(out)) == ast.dump(ast.parse(code))


TEMPLATES = 'x = t"{a}"\nfoo = t"{b!r}"\nbar_baz = T"{c:>{w}}" + tr"\\d{d}"\nq = 1\nrr = 22\n'


@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_template_strings_stay_whole(tok, add_fmt_tag):
    out = tok.reformat_buffer(TEMPLATES, add_fmt_tag)
    for literal in ['t"{a}"', 't"{b!r}"', 'T"{c:>{w}}"', 'tr"\\d{d}"']:
        assert literal in out
    assert "rr = 22" in out and "q  = 1" in out
    if sys.version_info >= (3, 14):
        assert ast.dump(ast.parse(out)) == ast.dump(ast.parse(TEMPLATES))
        assert marlet.format_str(TEMPLATES, add_fmt_tag=add_fmt_tag, layout="tokens") == out


def python_strings(source: str) -> dict[int, list[str]]:
    """The string literals Python sees, by line, for the lines that hold them whole."""
    lines = io.StringIO(source).readlines()
    found: dict[int, list[str]] = {}
    spanned: set[int] = set()
    starts: list[tuple[int, int]] = []
    for t in tokenize.generate_tokens(io.StringIO(source).readline):
        name = tokenize.tok_name[t.type]
        if name in ("FSTRING_START", "TSTRING_START"):
            starts.append(t.start)
            continue
        if name in ("FSTRING_END", "TSTRING_END"):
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
    for path in stdlib_corpus.paths(every):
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
    assert lines_checked > stdlib_corpus.least(10_000)
    assert not mismatches, "\n".join(mismatches[:10])


# Code for 3.14 with template strings, beside lines that marlet aligns. A template string is
# matched by its text, as other prefixed literals are, so lines holding different ones do not
# line up.
TEMPLATE_FILES = [
    'x = t"{a}"\nfoob = t"{b}"\nyy = t"{c}"\nzz = 4\n',
    'x = 1\nfoob = t"{b}"\nbar = 22\nq = t"{c!r}"\nrrrr = t"{c!r}"\nzz = 4\n',
    'd = {\n    "a": t"{a}",\n    "bbbb": t"{b}",\n    "cc": t"{c}",\n    "d": t"{d}",\n}\n',
    'f(a=t"{x}", bb=2)\nf(a=1, bb=tr"\\d{y}")\nq = 1\nrrrr = 2\nss = 3\nzz = 4\n',
    'x = [t"{a}", 1]\nfoob = [t"{a}", 22]\nyy = [t"{a}", 3]\nzz = 4\n',
    'x = t"""{a}\n  b = 1\n  ccc = 2\n"""\nq = 1\nrrrr = 2\nss = 3\nzz = 4\n',
    "x = t'{\n    a = }'\nq = 1\nrrrr = 2\nss = 3\nzz = 4\n",
    'x = f"{t"{a}"}"\nfoob = f"{t"{b}"}"\nyy = f"{t"{c}"}"\nzz = 4\n',
    'x = t"" t"{a}"\nfoob = t"" t"{b}"\nyy = t"" t"{c}"\nzz = 4\n',
    'if x: y = t"{a}"\nq = 1\nrrrr = 2\nss = 3\nzz = 4\n',
    'x = (t"{a}"\n     t"{b}")\n\nq = Rt"{c}"\nrrrr = Rt"{d}"\nss = Rt"{e}"\nzz = 4\n',
    'def f(a=t"{x}", bb=1): pass\nx = t"{a}" if y else t"{b}"\nfoob = 22\nyy = 3\nzz = 4\n',
]


@pytest.mark.parametrize("add_fmt_tag", [[], ["--add-fmt-tag"]])
def test_template_string_code_keeps_its_meaning_under_newer_pythons(tmp_path, add_fmt_tag):
    """A run on an interpreter older than the code (pre-commit's default Python, say) must
    write nothing that Python 3.14 reads differently. Where 3.14 itself runs the test, its
    parser says so; elsewhere its tokenizer's rules, which the lexer follows (checked against
    3.14's own tokenizer by test_token_check.py), give the same tokens, hence the same tree."""
    for i, text in enumerate(TEMPLATE_FILES):
        (tmp_path / f"t{i}.py").write_text(text)
    run_marlet("-q", *add_fmt_tag, tmp_path)
    changed = 0
    for i, text in enumerate(TEMPLATE_FILES):
        out = (tmp_path / f"t{i}.py").read_text()
        if out == text:
            continue
        changed += 1
        assert _native.compare_tokens(text, out, version=(3, 14)) == "equal", (text, out)
        if sys.version_info >= (3, 14):
            assert ast.dump(ast.parse(out)) == ast.dump(ast.parse(text))
    assert changed >= len(TEMPLATE_FILES) - 2  # Python before 3.12 may refuse one or two
