"""Token layout: the ordered spacing rules and the padded column join."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

FORMAT_CASES = [
    (["x", "=", "foo", "(", "a", ",", "b", ")"], "x = foo(a, b)"),
    (["def", "f", "(", "a", ",", "*", "args", ",", "b", "=", "2", ",", "**", "kw", ")", "->",
      "int", ":"], "def f(a, * args, b=2, ** kw) -> int:"),
    (["f", "(", "a", "=", "1", ")"], "f(a = 1)"),
    (["lambda", "x", ",", "y", "=", "1", ":", "x", "-", "y"], "lambda x, y=1: x - y"),
    (["v", "=", "f", "(", "g", "(", "a", "+", "b", ")", "-", "1", ")"], "v = f(g(a+b) - 1)"),
    (["if", "not", "(", "a", "and", "b", ")", ":"], "if not (a and b):"),
    (["self", ".", "value", "=", "obj", ".", "attr", "[", "1", ":", "2", "]"],
     "self . value = obj . attr [1: 2]"),
    (["y", "=", "-", "1", "+", "x", "**", "2"], "y = - 1 + x ** 2"),
    (["r", "=", "func", "(", "x", ")", "(", "y", ")"], "r = func(x) (y)"),
    (["a", "=", "{", '"k"', ":", "[", "1", ",", "2", "]", "}"], 'a = {"k": [1, 2]}'),
    (["x", "=", "foo", "(", "a", ")", "# note"], "x = foo(a) # note"),
    # The parameter-list flag: every depth of a def, switched on again by a later "(".
    (["def", "f", "(", "a", "=", "g", "(", "x", "=", "1", ")", ")", ":"], "def f(a=g(x=1)):"),
    (["def", "f", "(", "a", "=", "(", "1", ")", ")", "->", "g", "(", "b", "=", "2", ")", ":"],
     "def f(a=(1)) -> g(b=2):"),
    (["async", "def", "f", "(", "a", "=", "1", ")", ":"], "async def f(a = 1):"),
    (["def", "f", "(", "a", ",", "*", ",", "b", "=", "1", ")", ":"], "def f(a, * , b=1):"),
    # A lambda's parameters end at the first ":", also inside brackets.
    (["lambda", "x", "=", "d", "[", "1", ":", "2", "]", ":", "x", "=", "1"],
     "lambda x=d [1: 2]: x = 1"),
    # "+" and "-" lose their spaces only at a parenthesis depth of two or more.
    (["f", "(", "g", "(", "-", "x", ")", ")"], "f(g(-x))"),
    (["f", "(", "-", "x", ")"], "f( - x)"),
    (["[", "-", "1", ",", "+", "2", "]"], "[ - 1, + 2]"),
    ([")", "(", "(", "a", "-", "b"], ") ((a - b"),  # depth -1 + 2 is not two
    (["return", "-", "1"], "return - 1"),
    # The class of the token before "(" decides: Exact keeps the space.
    (["if", "(", "x", ")"], "if (x)"),
    (["print", "(", "x", ")", "+", '"s"', "(", ")", "+", "1", "(", ")"], 'print(x) + "s"() + 1()'),
    (["a.b", "(", ")"], "a.b ()"),
    (["d", "[", "1", "]"], "d [1]"),
    (["", "x", ""], " x "),
    # Tokens that the tokenizer keeps whole take the default spacing.
    (["a", "**=", "2"], "a **= 2"),
    (["(", "n", ":=", "10", ")"], "(n := 10)"),
    (["x", "=", 'r"a"', "+", "0x1F", "-", ".5"], 'x = r"a" + 0x1F - .5'),
    (["m", "@=", "n", ";", "k", "//=", "2"], "m @= n; k //= 2"),
]


@pytest.mark.parametrize("tokens, joined", FORMAT_CASES, ids=[c[1] for c in FORMAT_CASES])
def test_format_tokens(tok, tokens, joined):
    formatted = tok.format_tokens(tokens)
    assert "".join(formatted) == joined
    assert tok.join_tokens(tokens) == joined.rstrip()


def test_format_edges(tok):
    assert tok.format_tokens([]) == []
    assert tok.format_tokens(["x"]) == ["x"]
    assert tok.format_tokens(["x", "=", "foo", "(", "a", ",", "b", ")"]) == [
        "x", " =", " foo", "(", "a", ",", " b", ")"]
    # Formatting is not idempotent: a spaced token is none of the known tokens.
    assert tok.format_tokens(["x", " =", " 1"]) == ["x", "  =", "  1"]


JOIN_CASES = [
    ([], [], "x = 1"),
    ([3, 4, 5], [], "x = 1"),
    ([3, 4], ["L", "L"], "x = 1"),
    ([3, 4, 5], ["L", "L", "L"], "x   =   1"),
    ([3, 4, 5], ["L", "C", "R"], "x    =     1"),
    ([3, 0, 5], ["r", "x", "c"], "  x =  1"),
    ([1, 2, 2], ["L", "L", "L"], "x = 1"),  # the delimiter counts towards the width
    ([-5, 1, 0], ["R", "R", "R"], "x = 1"),
    ([1, 4, 1], ["l", "c", "L"], "x  =  1"),
]


@pytest.mark.parametrize("widths, justifications, joined", JOIN_CASES)
def test_join_tokens(tok, widths, justifications, joined):
    assert tok.join_tokens(["x", "=", "1"], widths, justifications) == joined


@pytest.mark.parametrize(
    "tokens, widths, justifications, skip, joined",
    [
        ([], [1], ["L"], False, ""),
        (["x", "=", "1"], [], [], True, "x=1"),
        (["a", " "], [], [], True, "a"),
        (["  a", "\t", " b \t\r\n\v\f"], [], [], True, "  a\t b"),
        (["ab", "c"], [5, 1], ["C", "L"], True, " ab  c"),
        (["é", "x"], [3, 1], ["L", "L"], True, "é x"),  # widths count bytes
        (["x", "y"], [3, 1], ["L", "L"], True, "x  y"),
        (["x", " = "], [1, 6], ["L", "R"], True, "x    ="),
    ],
)
def test_join_tokens_edges(tok, tokens, widths, justifications, skip, joined):
    assert tok.join_tokens(tokens, widths, justifications, skip) == joined


token_lists = st.lists(
    st.one_of(
        st.sampled_from(["(", ")", "[", "]", "{", "}", "=", "+", "-", ":", ",", ";", "def",
                         "lambda", "x", "1", "'s'", "**", "if", "", " ", "a.b", "é"]),
        st.text(max_size=4),
    ),
    max_size=25,
)


@settings(max_examples=400, deadline=None)
@given(token_lists)
def test_format_keeps_length_first_token_and_adds_one_delimiter(tok, tokens):
    formatted = tok.format_tokens(tokens)
    assert len(formatted) == len(tokens)
    if tokens:
        assert formatted[0] == tokens[0]
    for original, out in zip(tokens[1:], formatted[1:]):
        assert out in (original, " " + original)


@settings(max_examples=400, deadline=None)
@given(
    token_lists,
    st.lists(st.integers(-(2**31), 2**31 - 1), max_size=26),
    st.lists(st.sampled_from(list("LRClrcx ") + ["\x00", "\xff"]), max_size=26),
    st.booleans(),
)
def test_join_never_raises(tok, tokens, widths, justifications, skip):
    small = [min(w, 200) for w in widths]
    joined = tok.join_tokens(tokens, small, justifications, skip)
    assert joined == joined.rstrip(" \t\n\v\f\r")
