"""The token check behind the safety check: its lexer against the interpreter's own tokenizer,
and its answers against the AST comparison (on marlet's own output of the whole standard
library: tests/test_corpus.py).

"equal" must never be answered for texts whose ASTs differ; everything else falls back to the
AST comparison, so a "cannot tell" costs time but never safety."""

from __future__ import annotations

import ast
import io
import random
import tokenize
import warnings

import pytest
import stdlib_corpus

from marlet import _native

STDLIB = stdlib_corpus.paths()


def python_tokens(text: str) -> list[tuple[str, str]] | None:
    """What the interpreter's tokenizer yields, in the lexer's terms: an indent before every
    logical line, comments and blank lines left out, an f-string or template string as one
    string token. None when it refuses the text."""
    lines = io.StringIO(text).readlines()  # split as the tokenizer splits: at "\n" only
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line))

    def at(position: tuple[int, int]) -> int:
        return offsets[position[0] - 1] + position[1]

    out: list[tuple[str, str]] = []
    fstring_start = []
    line_start = True
    kinds = {tokenize.NAME: "name", tokenize.NUMBER: "number", tokenize.STRING: "string",
             tokenize.OP: "op"}
    starts = {getattr(tokenize, f"{k}STRING_START", None) for k in "FT"} - {None}
    ends = {getattr(tokenize, f"{k}STRING_END", None) for k in "FT"} - {None}
    wanted = set(kinds) | starts | ends
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for token in tokenize.generate_tokens(io.StringIO(text).readline):
                if token.type == tokenize.ERRORTOKEN:
                    return None
                if token.type == tokenize.NEWLINE:
                    out.append(("newline", ""))
                    line_start = True
                    continue
                if token.type not in wanted and not fstring_start:
                    continue
                if line_start and not fstring_start:
                    row, col = token.start
                    out.append(("indent", lines[row - 1][:col]))
                    line_start = False
                if token.type in starts:
                    fstring_start.append(at(token.start))
                elif token.type in ends:
                    start = fstring_start.pop()
                    if not fstring_start:
                        out.append(("string", text[start : at(token.end)]))
                elif not fstring_start:
                    out.append((kinds[token.type], token.string))
    except (tokenize.TokenError, SyntaxError):
        return None
    return out


def lexed(text: str) -> list[tuple[str, str]] | None:
    tokens = _native.lex(text)
    return None if tokens and tokens[-1][0] == "unknown" else tokens


@pytest.mark.parametrize(
    "text",
    [
        "x = 1\nif x:\n\ty = 2\n  # comment\n\n\tz = (1,\n  2)\nw = 3",
        "x = ...\ny = . 5\nz = 1. .real\nf(**k, *a)\nx //= 2 ** -1\n",
        "x = 0x_1F + 0o7 + 0b1 + 1_000.5e-3j + .5 + 1. + 0 + 00 + 0e5 + 09.5 + 1E5J\n",
        "s = rb'a' Rb\"b\" BR'''c''' u'd' f'{x!r:>{w}}' F\"{{}}\"\nub = 1\nrr = 2\n",
        "x = 1 + \\\n    2\ny = [1,\n\n  # c\n  2]\n",
        "caf\u00e9 = '\u00e9'\nna\u00efve = \u00e9t\u00e9\n",
        "if x:\n  if y:\n    pass\n  z\n",
        "x = 1\r\ny = (2,\r\n 3)\r\n",
        "\x0cx = 1\n",
        'x = f"{d["a"]}" + f"{f"{1}"}" + f"""{a["""b"""]}"""\n',
        'x = f"\\N{DASH}{y:{w}.{p}f}" + rf"\\N{z}" + f"{ {"a": 1}["a"] }"\n',
        'x = f"""\n{y\n  + 1}\n"""\n',
        'x = f"{\n    a = }" + f"{b +\n  {"k": c}["k"]!r:>{w}}"\n',  # fields over lines, 3.12+
        # Template strings (3.14+); before, the same text is a name and a string.
        'x = t"{a}" + T\'{b!r:>{w}}\' + tr"\\d{c}" + Rt\'x\' + rT"""{d["k"]}"""\n',
        'x = t"{t"{1}"}" t"" t"{ {"a": 1}["a"] }" + t\'{\n  a = }\' + f"{t"x"}"\n',
        "tb = ft = tt = 1\nx = t\n",
        # Comments and line joins in fields, a line join at a line start inside brackets.
        'x = f"{y # c }\n}" + f\'\'\'{\n  1 # "one"\n}\'\'\' + f"{1 + \\\n 2}"\n',
        "x = (1,\n  \\\n  2)\n",
    ],
)
def test_the_lexer_reads_what_python_reads(text):
    expected = python_tokens(text)
    if expected is None:
        pytest.skip("not valid on this interpreter")
    assert lexed(text) == expected


@pytest.mark.parametrize(
    "text",
    [
        "x = 1if y else 2\n",  # a number glued to a name
        "x = $\n", "x = a ! b\n", "x = 'open\n", "x = '''open\n", "x = (1,\n", "x = 1)\n",
        "x = (1]\n", "x = 1 \\ 2\n", "x = 1 \\", "x = 1\ry = 2\n", "x = '\x00'\n",
        "if x:\n    y\n  z\n",  # a dedent to no open level
        "if x:\n        y\n\tz\n",  # tabs against spaces
        "x = 1\n\\\ny = 2\n",  # a line that starts by joining the next one
    ],
)
def test_what_the_lexer_does_not_model_it_cannot_tell(text):
    assert _native.lex(text)[-1][0] == "unknown"
    assert _native.compare_tokens(text, text) == "cannot tell"


@pytest.mark.parametrize("version", [(2, 7), (3, 9), (3, 16), (4, 0)])
def test_other_versions_cannot_tell(version):
    assert _native.compare_tokens("x = 1\n", "x = 1\n", version=version) == "cannot tell"


# A template string cut apart reads the same to 3.13 (a name, then a string: a syntax error
# either way) but not to 3.14, so the check must follow the newest rules too.
@pytest.mark.parametrize(
    "before, after",
    [
        ('x = t"{a}"\n', 'x = t "{a}"\n'),
        ("x = (Rt'{a}',\n  1)\n", "x = (Rt '{a}',\n  1)\n"),
        # Only the result holds it, and a later line differs too.
        ('x = t "{a}"\ny = 1\nz = 2\n', 'x = t"{a}"\ny = 1\nz  = 2\n'),
    ],
)
def test_code_for_a_newer_python_is_checked_by_its_rules(before, after):
    assert _native.compare_tokens(before, after, version=(3, 13)) == "equal"
    assert _native.compare_tokens(before, after, version=(3, 14)) == "different"
    assert _native.check_tokens(before, after) == "different"
    assert _native.newest_known_version() >= (3, 14)


def test_what_only_older_rules_read_is_not_vouched_for():
    # Found by fuzzing: 3.10 reads the f-string to its last quotes, 3.12+ cannot read it (the
    # nested literal spans a line), and the check must ask the newest rules.
    text = 'y = f"""{f"{d["a\n + 0}"""\n'
    assert _native.compare_tokens(text, text + "\n", version=(3, 10)) == "equal"
    assert _native.compare_tokens(text, text + "\n", version=(3, 15)) == "cannot tell"
    assert _native.check_tokens(text, text + "\n") == "cannot tell"


@pytest.mark.parametrize("version", [(3, 10), (3, 12), (3, 14), (3, 15)])
def test_ordinary_pairs_are_equal_on_every_version(version):
    before = 'x=1\ny = [1,\n 2]\nz = f"{a!r}" + rb"c"  # c\n'
    after = 'x = 1\ny = [1,\n        2]\nz = f"{a!r}" + rb"c"\n'
    assert _native.compare_tokens(before, after, version=version) == "equal"
    assert _native.check_tokens(before, after) == "equal"


@pytest.mark.parametrize(
    "before, after, answer",
    [
        ("x=1\ny = [1,\n 2]\n", "x = 1\ny = [1,\n        2]\n", "equal"),
        ("x = 1  # c\n", "#             fmt: off\nx = 1\n#             fmt: on\n", "equal"),
        ("x = 1\n", "x = 1", "equal"),
        ("x = 'a b'\n", "x = 'a  b'\n", "different"),
        ("x = r'a'\n", "x = r 'a'\n", "different"),
        ("x = a<>b\n", "x = a< >b\n", "different"),
        ("x = 1.5\n", "x = 1 .5\n", "different"),
        ("x = a ** b\n", "x = a * * b\n", "different"),
        ("if x:\n  y\n", "if x:\n    y\n", "different"),
        ("x = 1 + \\\n  2\n", "x = 1 + \\\n#\n  2\n", "different"),  # the comment ends it
        ("x = f'{a  }'\n", "x = f'{a }'\n", "different"),
        # Found by fuzzing the skipping of what both texts share: a token read up to the first
        # byte they differ in, and a line end that Python supplies at the end of one text.
        ("  \x1d  x\n", "      x\n", "different"),
        ("2 ", "2\r\n\r\n", "equal"),
        ("2", "2\nx\n", "different"),
        ("x = 1\n" * 50 + "y = 2\n", "x = 1\n" * 50 + "y  = 2\n", "equal"),
    ],
)
def test_compare_tokens(before, after, answer):
    assert _native.compare_tokens(before, after) == answer


def test_the_lexer_reads_the_standard_library_as_python_does():
    read = unknown = 0
    for path in STDLIB:
        text = path.read_text(encoding="utf-8", errors="replace")
        expected = python_tokens(text)
        if expected is None:  # Python refuses it (old syntax, invalid names, a BOM)
            continue
        got = lexed(text)
        if got is None:
            unknown += 1
            continue
        read += 1
        assert got == expected, path
    assert unknown < read / 100


def parses_alike(a: str, b: str) -> bool:
    def tree(text):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                return ast.dump(ast.parse(text))
        except (SyntaxError, ValueError):
            return None

    return tree(a) == tree(b)


def mutants(text: str, rng: random.Random, count: int):
    """Copies of `text` with one small edit each: a space put in or taken out at a random
    place, two bytes swapped, a character doubled."""
    for _ in range(count):
        i = rng.randrange(len(text) + 1)
        kind = rng.randrange(4)
        if kind == 0:
            yield text[:i] + " " + text[i:]
        elif kind == 1:
            j = text.find(" ", i)
            if j >= 0:
                yield text[:j] + text[j + 1 :]
        elif kind == 2 and i + 1 < len(text):
            yield text[:i] + text[i + 1] + text[i] + text[i + 2 :]
        elif i < len(text):
            yield text[:i] + text[i] + text[i:]


MUTATION_SOURCES = [
    'x = f"{a  !r:>{w}}" + f"{b = }" + 1e5 + 0x1F\nif x:\n    y = [1,\n  2]  # c\n',
    "def f(a, *, b=1) -> int:\n    return a**-b // 2 if a else (lambda: ...)()\n",
    "s = rb'a\\'b' + '''x\n  y''' + u\"z\"\nt = a.b.c[1:2, ::3]; u @= v\n",
    "class C:\n\tdef m(self):\n\t\treturn {k: v for k, v in x.items()}\n",
    "x = 1 + \\\n    2\nwhile x: x -= 1\n",
]


@pytest.mark.parametrize("source", MUTATION_SOURCES)
def test_equal_implies_the_same_ast_for_every_mutant(source):
    rng = random.Random(source)
    checked = 0
    for mutant in mutants(source, rng, 3000):
        if _native.compare_tokens(source, mutant) == "equal":
            checked += 1
            assert parses_alike(source, mutant), repr(mutant)
    assert checked > 0


def test_equal_implies_the_same_ast_on_the_standard_library():
    rng = random.Random(20261216)
    for path in rng.sample(STDLIB, min(40, len(STDLIB))):
        text = path.read_text(encoding="utf-8", errors="replace")
        lines = text.splitlines(keepends=True)
        start = rng.randrange(max(1, len(lines) - 30))
        snippet = "".join(lines[start : start + 30])
        for mutant in mutants(snippet, rng, 200):
            if _native.compare_tokens(snippet, mutant) == "equal":
                assert parses_alike(snippet, mutant), (path, repr(mutant))
