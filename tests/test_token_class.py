"""Shape comparison of token lists: identifiers, strings and numbers are wildcards."""

import pytest

CASES = [
    ([], [], True),
    ([], ["x"], False),
    (["x"], ["x", "y"], False),
    (["x"], ["total_2"], True),
    (["x"], ["if"], False),
    (["if"], ["if"], True),
    (["None"], ["True"], False),
    (["'a'"], ['"bcd"'], True),
    (["f'a'"], ['"b"'], True),
    (["rb'a'"], ['"b"'], False),
    (["rb'a'"], ["rb'a'"], True),
    (["'"], ['"'], True),
    (["f"], ["g"], True),
    (['F"'], ["'x'"], True),
    (["1"], ["2.5"], True),
    (["1abc"], ["0x1F"], True),
    (["1"], ["x"], False),
    (["a.b"], ["a.c"], False),
    (["a.b"], ["a.b"], True),
    ([""], [""], True),
    ([""], ["x"], False),
    (["_"], ["__init__"], True),
    (["match"], ["print"], True),
    (["case"], ["x"], True),
    (["async"], ["x"], False),
    (["await"], ["await"], True),
    (["x", "+", "1"], ["y", "+", "22"], True),
    (["x", "+", "1"], ["y", "-", "1"], False),
    (["é"], ["x"], False),
    (["café"], ["cafe"], False),
    (["ID"], ["x"], True),
]


@pytest.mark.parametrize("a, b, expected", CASES)
def test_tokens_match(tok, a, b, expected):
    assert tok.tokens_match(a, b) is expected
    assert tok.tokens_match(b, a) is expected


KEYWORDS = ("False None True and as assert async await break class continue def del elif else "
            "except finally for from global if import in is lambda nonlocal not or pass raise "
            "return try while with yield").split()


def test_every_keyword_is_exact_and_nothing_else_is(tok):
    assert len(KEYWORDS) == 35
    for word in KEYWORDS:
        assert not tok.tokens_match([word], ["x"])
        assert tok.tokens_match([word], [word])
    for word in ("print", "match", "case", "_", "type", "self", "Else", "none", "iff"):
        assert tok.tokens_match([word], ["x"])
