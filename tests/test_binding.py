"""The module surface: import checks, method table, argument conversion and errors."""

import pathlib
import shutil
import subprocess
import sys

import pytest

import _marlet

P = _marlet.PythonLineTokenizer


def test_module_and_class_surface():
    assert _marlet.__doc__ == "A module that wraps PythonLineTokenizer using pybind11"
    assert P.__module__ == "_marlet"
    assert P.__doc__ is None
    methods = ["tokenize", "format_tokens", "join_tokens", "tokens_match", "reformat_buffer",
               "reformat_lines"]
    table = [name for name in vars(P) if name in methods]
    assert table == methods


@pytest.mark.parametrize(
    "method, signature, text",
    [
        ("tokenize", "tokenize(self: _marlet.PythonLineTokenizer, arg0: str) -> list[str]",
         "Tokenize a single line of Python code"),
        ("format_tokens",
         "format_tokens(self: _marlet.PythonLineTokenizer, arg0: list[str]) -> list[str]",
         "Format tokens by prepending delimiters based on Quorl-like spacing heuristics"),
        ("join_tokens",
         "join_tokens(self: _marlet.PythonLineTokenizer, tokens: list[str], widths: list[int] = [],"
         " justifications: list[str] = [], skip_formatting: bool = False) -> str",
         "Join tokens into a valid Python code line using Quorl-like heuristics. If "
         "skip_formatting is true, assume tokens are already formatted."),
        ("tokens_match",
         "tokens_match(self: _marlet.PythonLineTokenizer, arg0: list[str], arg1: list[str]) -> bool",
         "Compare two token vectors using wildcards for identifiers, strings, and numerics"),
        ("reformat_buffer",
         "reformat_buffer(self: _marlet.PythonLineTokenizer, code: str, add_fmt_tag: bool = False,"
         " debug: bool = False) -> str",
         "Reformat a code buffer, grouping lines with matching token patterns and indentation "
         "into blocks and aligning them into evn columns."),
        ("reformat_lines",
         "reformat_lines(self: _marlet.PythonLineTokenizer, lines: list[str], add_fmt_tag: bool ="
         " False, debug: bool = False) -> list[str]",
         "Reformat a code buffer (given as a vector of lines) by grouping lines with matching "
         "token patterns and indentation into blocks and aligning them into evn columns."),
    ],
)
def test_docstrings(method, signature, text):
    assert getattr(P, method).__doc__ == f"{signature}\n\n{text}\n"


def test_constructor_takes_no_arguments():
    assert isinstance(P(), P)
    with pytest.raises(TypeError):
        P(1)


def test_subclass_instances_are_accepted(tok):
    class Sub(P):
        pass

    assert Sub().tokenize("a b") == ["a", "b"]
    with pytest.raises(TypeError):
        P.tokenize(object(), "a")


@pytest.mark.parametrize(
    "call",
    [
        lambda t: t.tokenize(1),
        lambda t: t.tokenize(line="x"),
        lambda t: t.tokenize(arg0="x"),
        lambda t: t.tokenize(),
        lambda t: t.tokens_match("ab", ["a"]),
        lambda t: t.format_tokens("abc"),
        lambda t: t.format_tokens(b"abc"),
        lambda t: t.format_tokens([1]),
        lambda t: t.join_tokens(["x"], [2**31], ["L"]),
        lambda t: t.join_tokens(["x"], [-(2**31) - 1], ["L"]),
        lambda t: t.join_tokens(["x"], [1.0], ["L"]),
        lambda t: t.join_tokens(["x"], ["1"], ["L"]),
        lambda t: t.join_tokens(["x"], [1], ["L"], skip_formatting="yes"),
        lambda t: t.reformat_buffer("x", debug="yes"),
        lambda t: t.reformat_buffer("x", add_fmt_tag=[]),
        lambda t: t.reformat_buffer("x", flag=True),
        lambda t: t.reformat_lines("x = 1"),
        lambda t: t.tokenize("\ud800"),
    ],
    ids=lambda c: None,
)
def test_arguments_that_do_not_convert_raise_type_error(tok, call):
    with pytest.raises(TypeError):
        call(tok)


@pytest.mark.parametrize(
    "element, message",
    [
        (None, "Cannot convert None to a character"),
        ("", "Cannot convert empty string to a character"),
        ("LL", "Expected a character, but multi-character string found"),
        ("\u0100", "Character code point not in range(0x100)"),
    ],
)
def test_justification_elements_raise_value_error(tok, element, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        tok.join_tokens(["x"], [3], [element])


def test_conversions_that_are_accepted(tok):
    assert tok.tokenize(b"a = 1") == tok.tokenize(bytearray(b"a = 1")) == ["a", "=", "1"]
    assert tok.tokens_match(("x",), ["y"])
    assert tok.format_tokens(("x", "=", "1")) == ["x", " =", " 1"]
    assert tok.join_tokens(tokens=["x", "=", "1"]) == "x = 1"
    # bool counts as an integer width; bytes of length one and Latin-1 characters as a byte.
    assert tok.join_tokens(["x"], [True], [b"L"]) == "x"
    assert tok.join_tokens(["x", "=", "1"], [3, 4, 5], ["\xe9", "L", "r"]) == "x =      1"


def test_default_lists_are_fresh_per_call(tok):
    assert tok.join_tokens(["a", "=", "b"]) == "a = b"
    assert tok.join_tokens(["a", "=", "b"], [5, 5, 5], ["L", "L", "L"]) == "a     =    b"
    assert tok.join_tokens(["a", "=", "b"]) == "a = b"


@pytest.mark.parametrize(
    "args, kwargs, fenced, traced",
    [
        (("if x: y\n", True), {}, True, False),
        (("x = 1\ny = 2\n", True), {}, True, False),
        (("x = 1\ny = 2\n", False, True), {}, False, True),
        (("x = 1\ny = 2\n",), {"debug": 1}, False, True),
        (("x = 1\ny = 2\n",), {"debug": None, "add_fmt_tag": 1.0}, True, False),
        (("x = 1\ny = 2\n",), {"add_fmt_tag": 0}, False, False),
    ],
)
def test_flag_order_and_truthiness(args, kwargs, fenced, traced):
    code = (
        "import _marlet, sys\n"
        f"out = _marlet.PythonLineTokenizer().reformat_buffer(*{args!r}, **{kwargs!r})\n"
        "sys.stderr.write(out)\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert ("fmt: off" in run.stderr) == fenced
    assert ("reformat 0" in run.stdout) == traced


def test_results_that_are_not_utf8_raise_unicode_decode_error(tok):
    # A lone continuation byte cannot be part of any character; the tokenizer keeps it whole.
    with pytest.raises(UnicodeDecodeError):
        tok.tokenize(b"x = \x80")
    with pytest.raises(UnicodeDecodeError):
        tok.reformat_lines([b"a = \xff"])
    assert tok.tokenize(b"s = '\xc3\xa9'") == ["s", "=", "'\u00e9'"]


def _other_interpreter():
    """Another installed CPython minor version than the running one, newer ones first."""
    running = sys.version_info.minor
    minors = [m for m in range(10, 14) if m > running] + [m for m in range(13, 9, -1)
                                                        if m < running]
    for minor in minors:
        found = sorted(pathlib.Path(sys.base_prefix).parent.glob(f"3.{minor}.*/bin/python3"))
        path = str(found[-1]) if found else shutil.which(f"python3.{minor}")
        if path:
            return path
    return None


def test_import_under_another_interpreter_fails_with_version_mismatch(tmp_path):
    other = _other_interpreter()
    if other is None:
        pytest.skip("no other CPython installed")
    # The generic suffix lets any interpreter try to load this build.
    shutil.copy(_marlet.__file__, tmp_path / "_marlet.so")
    run = subprocess.run(
        [other, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import _marlet", str(tmp_path)],
        capture_output=True, text=True,
    )
    version = subprocess.run(
        [other, "-c", "import sys; print(sys.version)"], capture_output=True, text=True
    ).stdout.strip()
    built = f"{sys.version_info.major}.{sys.version_info.minor}"
    assert run.returncode != 0
    mismatch = (
        "ImportError: Python version mismatch: module was compiled for Python "
        f"{built}, but the interpreter version is incompatible: {version}."
    )
    if sys.version_info[:2] == (3, 10):
        assert mismatch in run.stderr  # the target build always reaches its own check
    else:
        # A build may use C API symbols that the other version lacks; the dynamic loader then
        # refuses it before the module's check runs.
        assert mismatch in run.stderr or "undefined symbol" in run.stderr
