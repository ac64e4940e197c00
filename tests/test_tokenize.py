"""The line tokenizer: token shapes, the lexemes kept whole, and reconstruction."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

WHITESPACE = " \t\n\v\f\r"

CASES = [
    ("", []),
    ("    return x", ["return", "x"]),
    ("x = foo(a, b) # c", ["x", "=", "foo", "(", "a", ",", "b", ")", "# c"]),
    ("x=1#c  ", ["x", "=", "1", "#c  "]),
    ("a = b  # c  # d", ["a", "=", "b", "# c  # d"]),
    ("print('#x') # y", ["print", "(", "'#x'", ")", "# y"]),
    ("s = f\"{a}\" + 'b'", ["s", "=", 'f"{a}"', "+", "'b'"]),
    ("y=-1.5e-3", ["y", "=", "-", "1.5e-3"]),
    ("z = 1+2", ["z", "=", "1+2"]),
    ("z = 10-x", ["z", "=", "10-", "x"]),
    ("def f(a: int = 3) -> str:",
     ["def", "f", "(", "a", ":", "int", "=", "3", ")", "->", "str", ":"]),
    ("a<>b", ["a", "<", ">", "b"]),
    ("t = 'it\\'s'", ["t", "=", "'it\\'s'"]),
    ('x = "abc', ["x", "=", '"abc']),
    ("u = 'ab\\", ["u", "=", "'ab\\"]),
    ("s = '''doc", ["s", "=", "'''doc"]),
    ("x = '''a''b'''", ["x", "=", "'''a''b'''"]),
    ("x=''''''y", ["x", "=", "''''''", "y"]),
    ("'''''", ["'''''"]),
    ("'", ["'"]),
    ("f'", ["f'"]),
    ("''", ["''"]),
    ("f''", ["f''"]),
    ("'''", ["'''"]),
    ("f'''", ["f'''"]),
    ("$ ? !", ["$", "?", "!"]),
    ("#", ["#"]),
    ("f", ["f"]),
    ("format(x)", ["format", "(", "x", ")"]),
    ("a\rb\nc", ["a", "b", "c"]),
    ("'a\rb'", ["'a\rb'"]),
    ("x = \\", ["x", "=", "\\"]),
    # Lexemes that stay whole: string prefixes, numbers, augmented operators, UTF-8 words.
    ('print(r"raw\\n", b"by")', ["print", "(", 'r"raw\\n"', ",", 'b"by"', ")"]),
    ('fr"x" Rb\'y\' BR"z" u"w" rF"v"', ['fr"x"', "Rb'y'", 'BR"z"', 'u"w"', 'rF"v"']),
    ('ub"x" bu"y"', ["ub", '"x"', "bu", '"y"']),
    ("r'''a", ["r'''a"]),
    ("0x1F + 1_000 + 3j", ["0x1F", "+", "1_000", "+", "3j"]),
    ("1e5 0o17 0b1 1.5J 1E+5", ["1e5", "0o17", "0b1", "1.5J", "1E+5"]),
    ("1-e 2+_x", ["1-", "e", "2+", "_x"]),
    (".5 + 1.", [".5", "+", "1."]),
    ("x[...] .e", ["x", "[", "...", "]", ".", "e"]),
    ("a[1:2] **= ...", ["a", "[", "1", ":", "2", "]", "**=", "..."]),
    ("a //= 2; b >>= 1; c <<= 3; m @= n", ["a", "//=", "2", ";", "b", ">>=", "1", ";", "c",
                                            "<<=", "3", ";", "m", "@=", "n"]),
    ("w := 5", ["w", ":=", "5"]),
    ("café = 名前", ["café", "=", "名前"]),
    ("x = 'é' # ü", ["x", "=", "'é'", "# ü"]),
]


@pytest.mark.parametrize("line, tokens", CASES, ids=[repr(c[0]) for c in CASES])
def test_tokenize(tok, line, tokens):
    assert tok.tokenize(line) == tokens


@pytest.mark.parametrize("line", ["", " ", "\t \r\n", "\f\v"])
def test_whitespace_only_lines_have_no_tokens(tok, line):
    assert tok.tokenize(line) == []


def reconstructs(line: str, tokens: list[str]) -> bool:
    pos = 0
    for token in tokens:
        gap_end = line.index(token, pos)
        if line[pos:gap_end].strip(WHITESPACE):
            return False
        pos = gap_end + len(token)
    return not line[pos:].strip(WHITESPACE)


python_alphabet = st.sampled_from(
    list("abfrbuFRBU_019.eExj+-*/%=<>!:;,()[]{}#'\"\\@~^&|$? \t\r") + ["é", "名", "\U0001f600"]
)


@settings(max_examples=500, deadline=None)
@given(st.one_of(st.text(), st.text(python_alphabet, max_size=40)))
def test_tokens_with_the_skipped_white_space_give_back_the_line(tok, line):
    tokens = tok.tokenize(line)
    assert all(t and t.strip(WHITESPACE) for t in tokens)
    # No token starts with white space, and they are unaltered slices in order.
    assert all(t[0] not in WHITESPACE for t in tokens)
    assert reconstructs(line, tokens)
