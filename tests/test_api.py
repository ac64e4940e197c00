"""The Python API of the marlet package."""

import os

import pytest

import _marlet
import marlet
from helpers import UNALIGNED, FakeLayout
from marlet import generated


def test_package_surface():
    assert marlet.PythonLineTokenizer is _marlet.PythonLineTokenizer
    assert issubclass(marlet.FormatError, ValueError)
    assert marlet.__version__.count(".") == 2


@pytest.mark.parametrize(
    "code, kwargs, expected",
    [
        ("x = 1\nfoo = 22\n", {}, "x   = 1\nfoo = 22\n"),
        ("x = 1\nfoob = 22\nyy = 3\nzzz = 4\n", {"add_fmt_tag": True},
         "#             fmt: off\nx    = 1\nfoob = 22\nyy   = 3\nzzz  = 4\n#             fmt: on\n"),
        ("", {}, ""),
        ("def f(:\n", {"safe": False}, "def f(:\n"),
        # Tokens Python reads alike need no parse: a grammar error stays as it was.
        ("x = = 1\n\nx = 1\nfoo = 22\n", {}, "x = = 1\n\nx   = 1\nfoo = 22\n"),
    ],
)
def test_format_str(code, kwargs, expected):
    assert marlet.format_str(code, **kwargs) == expected


@pytest.mark.parametrize(
    "code, kwargs",
    [
        ("x = = 1\n", {"ast_check": True}),
        ("def f(:\n", {}),
        ("x = 1\x00\n", {}),
        ("x = 'open\nfoo = 22\n", {}),
        ("if x:\n    y = 1\n  foo = 22\n", {}),  # a dedent to no open level
        ("x = (1,\nfoo = 22\n", {}),
    ],
)
def test_format_str_refuses_code_that_does_not_parse(code, kwargs):
    with pytest.raises(marlet.FormatError, match="cannot parse source"):
        marlet.format_str(code, **kwargs)


@pytest.mark.parametrize("kwargs", [{}, {"line_ranges": [(1, 1)]}])  # the quick path and not
@pytest.mark.parametrize("change, message", [
    (lambda code: code.replace("1", "2"), "not equivalent"),
    (lambda code: code + "(\n", "invalid code"),
])
def test_format_str_refuses_output_that_changes_meaning(monkeypatch, change, message, kwargs):
    monkeypatch.setattr("marlet.api._native", FakeLayout(change))
    with pytest.raises(marlet.FormatError, match=message):
        marlet.format_str("x = 1\n", **kwargs)


# Written tight inside two brackets, `1 - x` becomes `1-x`, which the number rule then reads
# as the tokens `1-` and `x`: the second pass writes `1- x`, and only the third settles.
RETOKENIZED = "a = f((1 - x), 2)\nbb = f((1 - y), 3)\n"


@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_format_str_returns_a_fixpoint(add_fmt_tag):
    once = marlet.format_str(RETOKENIZED, add_fmt_tag=add_fmt_tag)
    assert marlet.format_str(once, add_fmt_tag=add_fmt_tag) == once
    if not add_fmt_tag:  # unfenced, one reformat_buffer pass does not settle here
        tok = _marlet.PythonLineTokenizer()
        single = tok.reformat_buffer(RETOKENIZED)
        assert tok.reformat_buffer(single) != single


@pytest.mark.parametrize("line_length", [12, 88])
def test_a_string_left_open_before_trailing_spaces_settles_in_one_pass(line_length):
    # The white space after an unterminated string is dropped from the line: it must not keep
    # the line out of a run that the next pass would line up.
    from marlet import _native

    code = 'q="\nqq="\\H        \n'
    aligned = 'q  = "\nqq = "\\H\n'
    result = _native.format_source(code, layout="tokens", line_length=line_length)
    assert (result.text, result.stable) == (aligned, True)
    assert marlet.format_str(code, layout="tokens", safe=False) == aligned


@pytest.mark.parametrize("kwargs", [{}, {"line_ranges": [(1, 1)]}])
def test_format_str_reports_output_that_never_settles(monkeypatch, kwargs):
    monkeypatch.setattr("marlet.api._native", FakeLayout(lambda code: code + "x = 1\n", False))
    with pytest.raises(marlet.FormatError, match="unstable: a second pass") as error:
        marlet.format_str("x = 1\n", **kwargs)
    assert "\n" not in str(error.value)


@pytest.mark.parametrize("kwargs", [{}, {"line_ranges": [(1, 2)]}])
@pytest.mark.parametrize("safe", [True, False])
def test_the_layout_runs_once_and_a_second_time_only_to_check(monkeypatch, safe, kwargs):
    from marlet import _native

    asked = []

    class Recording:  # each call into the native entry
        def __getattr__(self, name):
            def call(*args, **named):
                asked.append(name)
                return getattr(_native, name)(*args, **named)
            return call

    monkeypatch.setattr("marlet.api._native", Recording())
    assert marlet.format_str("x = 1\nfoo = 22\n", safe=safe, **kwargs) == "x   = 1\nfoo = 22\n"
    assert len(asked) == 1
    assert _native.format_source("x = 1\nfoo = 22\n", confirm=safe).passes == (2 if safe else 1)


# Texts of some thousand lines are lexed by a thread of their own while the layout runs.
LONG = "def f(a, b):\n    x = 1\n    foo = 22  # c\n    return {'a': 1,\n   'bb': 2}\n" * 400


@pytest.mark.parametrize("code", ["x = 1\nfoo = 22\n", "x = 1\n", "x = (\n", "x = '\0'\n",
                                  "t = t'{x}'\nxs = 1\n", LONG, LONG + "x = (\n", LONG + "x = $\n",
                                  LONG + "t = t'{x}'\nxs = 1\n", "x = '\0'\n" + LONG])
def test_the_layout_call_answers_the_token_check_on_its_own_result(code):
    from marlet import _native

    result = _native.format_source(code, check_tokens=True)
    assert result.tokens == _native.check_tokens(code, result.text)
    assert _native.format_source(code).tokens is None


def test_calls_from_several_threads_at_once_answer_as_one_at_a_time():
    from concurrent.futures import ThreadPoolExecutor

    from marlet import _native

    codes = [LONG * k + "y = 1\n" * k for k in range(1, 9)] + [LONG + "x = (\n"] * 4
    alone = [(r.text, r.tokens) for r in
             (_native.format_source(c, check_tokens=True) for c in codes)]
    with ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda c: _native.format_source(c, check_tokens=True), codes * 3))
    assert [(r.text, r.tokens) for r in together] == alone * 3


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_child_forked_while_other_threads_format_formats_as_its_parent():
    import threading
    import time
    import warnings

    from marlet import _native

    expected = _native.format_source(LONG, check_tokens=True)
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            _native.format_source(LONG, check_tokens=True)

    threads = [threading.Thread(target=busy) for _ in range(3)]
    for thread in threads:
        thread.start()
    try:
        children = []
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
            for _ in range(20):
                pid = os.fork()
                if pid == 0:
                    result = _native.format_source(LONG, check_tokens=True)
                    os._exit(0 if (result.text, result.tokens) ==
                             (expected.text, expected.tokens) else 1)
                children.append(pid)
        deadline = time.monotonic() + 60
        statuses = []
        for pid in children:
            while (done := os.waitpid(pid, os.WNOHANG))[0] == 0:
                if time.monotonic() > deadline:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    pytest.fail("a forked child hung")
                time.sleep(0.01)
            statuses.append(os.waitstatus_to_exitcode(done[1]))
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    assert statuses == [0] * len(children)


@pytest.mark.parametrize("safe", [True, False])
def test_text_that_is_not_unicode_is_a_format_error(safe):
    with pytest.raises(marlet.FormatError, match="cannot encode source as UTF-8"):
        marlet.format_str("x = '\ud800'\nfoo = 2\n", safe=safe)


def test_the_kinds_to_align_are_the_cores():
    from marlet import _native, mode

    assert tuple(_native.align_kinds()) == mode.ALIGN_KINDS
    assert tuple(_native.align_kinds(True)) == mode.DEFAULT_ALIGN
    with pytest.raises(ValueError, match="align has no kind 'colons'"):
        _native.format_source("x = 1\n", align=["colons"])


@pytest.mark.parametrize(
    "head, generated",
    [
        ("# This file is autogenerated by scripts/make.py\n", True),
        ("# Generated by make_width_table.py\n# Unicode 17.0.0\n", True),
        ('"""\nmodule._table\n\nThis file is autogenerated by get_kw.py\n"""\n', True),
        ('"""Automatically generated by setup.py. Do not edit."""\n', True),
        ("# -*- coding: utf-8 -*-\n# DO NOT EDIT: written by the schema compiler\n", True),
        ("# @generated by the build\n", True),
        ("# file generated by setuptools-scm\n", True),
        ('"""Token constants."""\n# Auto-generated by Tools/scripts/generate_token.py\n', True),
        # A docstring that speaks of generated things, and marks below the opening, do not count.
        ('"""Parser engine for the grammar tables generated by pgen."""\n', False),
        ('"""Tools.\n\nuses a program that the script generated by pip runs.\n"""\n', False),
        ('"""Tools."""\n\nimport os\n# Generated by hand, then edited\n', False),
        ("# Maps old names, so that pickle streams\n# generated with Python 2 load.\n", False),
        ("", False),
    ],
)
def test_a_generated_file_keeps_its_generators_layout(head, generated):
    code = head + UNALIGNED
    expected = code if generated else code.replace("x = 1\n", "x   = 1\n")
    for layout in ("anchors", "tokens"):
        assert marlet.format_str(code, layout=layout, add_fmt_tag=False) == expected


# The native entry's quick test leaves every file whose first 40 lines and 4,000 characters
# mention a mark to the package's reading of its head, and formats the others itself.
@pytest.mark.parametrize("code, left", [
    *((f"# {mark.upper()} by a tool\n" + UNALIGNED, True) for mark in generated._MARKS),
    ("x = 1  # ... autoGenerated\nfoo = 22\n", True),
    ("#\n" * 39 + "# generated\n" + UNALIGNED, True),
    ("#\n" * 40 + "# generated\n" + UNALIGNED, False),
    ("# " + "é" * 3989 + "generated\n" + UNALIGNED, True),
    ("# " + "é" * 3990 + "generated\n" + UNALIGNED, False),
])
def test_the_native_entry_leaves_a_head_with_a_mark_to_the_package(code, left):
    from marlet import _native

    for safe in (True, False):
        assert (_native.format_lf(code, True, 88, False, safe) is None) == left
