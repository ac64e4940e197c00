"""Bad input through Python, and every method called from several threads from a cold start."""

import subprocess
import sys
import textwrap

import pytest


class Text(str):
    pass


class Tokens(list):
    pass


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda t: t.tokenize(Text("a = 1")), ["a", "=", "1"]),
        (lambda t: t.format_tokens(Tokens(["a", Text("=")])), ["a", " ="]),
        (lambda t: t.reformat_lines(Tokens(["a = 1", Text("bb = 2")])), ["a  = 1", "bb = 2"]),
        (lambda t: t.tokens_match(Tokens(), ()), True),
        (lambda t: len(t.format_tokens(["x"] * 1_000_000)), 1_000_000),
        (lambda t: len(t.reformat_lines(["x = 1"] * 200_000)), 200_000),
        (lambda t: t.reformat_buffer(b"a = '\xc3\xa9'\n"), "a = 'é'\n"),
    ],
)
def test_unusual_but_valid_arguments(tok, call, expected):
    assert call(tok) == expected


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda t: t.tokenize("x = '\udcff'"), TypeError),
        (lambda t: t.reformat_buffer("\ud800"), TypeError),
        (lambda t: t.format_tokens(["ok", "\udfff"]), TypeError),
        (lambda t: t.format_tokens(None), TypeError),
        (lambda t: t.format_tokens(5), TypeError),
        (lambda t: t.format_tokens(iter(["a"])), TypeError),
        (lambda t: t.format_tokens({"a": 1}), TypeError),
        (lambda t: t.reformat_lines([None]), TypeError),
        (lambda t: t.join_tokens(["a"], None), TypeError),
        (lambda t: t.join_tokens(["a"], [1], "L"), TypeError),
        (lambda t: t.tokenize(b"\xff"), UnicodeDecodeError),
        (lambda t: t.reformat_buffer(b"a = \xff\n"), UnicodeDecodeError),
        (lambda t: t.format_tokens([b"\xe9"]), UnicodeDecodeError),
    ],
)
def test_bad_arguments_get_clear_errors(tok, call, error):
    with pytest.raises(error):
        call(tok)


def test_every_method_from_many_threads_from_a_cold_start():
    # A fresh interpreter, so that the first use of every table happens inside the threads.
    code = textwrap.dedent("""
        import threading, _marlet
        lines = ["def f(a=1, *b) -> None: return a", "x = {'k': [1, 2]}", "",
                 "foo = bar(10, 20)  # c", "if x: y", "s = '''a", "b'''", "caf\\u00e9 = 1"]
        calls = [
            lambda t: [t.tokenize(l) for l in lines],
            lambda t: [t.format_tokens(t.tokenize(l)) for l in lines],
            lambda t: [t.join_tokens(t.tokenize(l), [3] * 20, ["L"] * 20) for l in lines],
            lambda t: [t.tokens_match(t.tokenize(a), t.tokenize(b)) for a in lines for b in lines],
            lambda t: t.reformat_buffer("\\n".join(lines * 50), True),
            lambda t: t.reformat_lines(lines * 50),
        ]
        barrier = threading.Barrier(8)
        results = [None] * 8
        def work(i):
            t = _marlet.PythonLineTokenizer()
            barrier.wait()
            out = {}
            for k in range(6):  # each thread starts with another method
                j = (k + i) % 6
                out[j] = calls[j](t)
            results[i] = [out[j] for j in range(6)]
        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for th in threads: th.start()
        for th in threads: th.join()
        expected = [call(_marlet.PythonLineTokenizer()) for call in calls]
        assert all(r == expected for r in results), "results differ between threads"
        print("ok")
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "ok\n"
