"""The TOML read without a TOML library: what it reads is what tomllib reads, and the rest
(other TOML, and anything that is not TOML) is left to tomllib."""

from __future__ import annotations

import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from marlet.plaintoml import loads

if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib

READ = [
    "",
    "# only a comment\n\n",
    '[project]\nname = "example"\nversion = "1.0"\n',
    '[tool.marlet]\nadd-fmt-tag = true\nline-length = 100\n\n[tool.black]\nline-length = 88\n',
    "[tool.black]\nline_length = 120  # a comment\n",
    "a = -0\nb = +17\nc = 999999999999999999\nd = false\n",
    "a = 'lit\"eral'\nb = \"basic 'one'\"\nc = ''\nd = \"\"\ne = \"tab\there\"\n",
    '[project]\ndependencies = [\n  "pathspec>=0.12",  # why\n  # a line of its own\n'
    '  "tomli; python_version < \'3.11\'",\n]\n',
    "a = [ ]\nb = [1, [2, 3], ['x'], {k = 1}]\nc = [\n]\n",
    'license = { text = "MIT" }\nauthors = [{name = "A", email = "a@b"}, {}]\n',
    "[a.b]\nx = 1\n[a]\ny = 2\n[a.c]\n",
    "[ a . b ]\nx = 1\n",
    "[tool.marlet]\nalign = [\"comments\", \"assignments\"]\nexclude = '/(\\.git|build)/'\n",
    "x = 1\r\n[t]\r\ny = 'z'\r\n",
    "key-with-dashes_and_1 = 1\n",
]

# TOML that is read by tomllib, not here.
LEFT = [
    "a.b = 1\n", '"quoted" = 1\n', 'a = "esc\\"ape"\n', 'a = """multi\nline"""\n',
    "a = '''lit\nline'''\n", "a = 1.5\n", "a = 1e3\n", "a = 0x1f\n", "a = 1_000\n",
    "a = 1979-05-27\n", "[[tool.mypy.overrides]]\nmodule = 'x'\n", "[tool.\"x.y\"]\n",
    "a = inf\n", "a = 9999999999999999999\n",
    # TOML 1.1 (tomli 2.3 on): newer readers take it, 3.11's tomllib does not.
    "a = {b = 1, }\n",
]

# Not TOML at all: tomllib says why.
INVALID = [
    "a = 1\na = 2\n", "[a]\n[a]\n", "a = 1\n[a]\n", "a = {}\n[a]\n", "a = {x = 1}\n[a.b]\n",
    "[a.b]\n[a]\nb = 1\n", "a = [1, 2\n", "a = 01\n", "a = 1 2\n", "a =\n", "= 1\n",
    "[a\n", "[]\n", "[a.]\n", "a = 'x' y\n", "a = [,]\n", "a = True\n", "x\n", "a = 1\rb = 2\n",
    "a = \"\x01\"\n", "# \x7f\n", "a = {b = 1 c = 2}\n", "a = {b = 1, b = 2}\n", "[a] x\n",
    "a = [1 # no end\n",
]


@pytest.mark.parametrize("text", READ)
def test_what_is_read_here_is_what_tomllib_reads(text):
    assert loads(text) == tomllib.loads(text)
    assert loads(text) is not None


@pytest.mark.parametrize("text", LEFT)
def test_other_toml_is_left_to_tomllib(text):
    assert loads(text) is None


@pytest.mark.parametrize("text", INVALID)
def test_what_is_not_toml_is_left_to_tomllib(text):
    with pytest.raises(tomllib.TOMLDecodeError):
        tomllib.loads(text)
    assert loads(text) is None


PIECES = ["[", "]", "[[", "{", "}", "a", "b", "-", ".", " ", "\t", "=", ",", "#", "\n", "\r",
          '"', "'", '"x"', "'y'", '"""', "\\", "1", "0", "+", "01", "true", "false", "1.5",
          " = ", "[a]\n", "[a.b]\n", "a = ", "b = ", "\n", "\x00", "é"]


@settings(max_examples=400, deadline=None)
@given(st.lists(st.sampled_from(PIECES), max_size=24).map("".join))
def test_any_text_is_read_as_tomllib_reads_it_or_left_to_it(text):
    ours = loads(text)
    try:
        theirs = tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        assert ours is None
    else:
        assert ours is None or ours == theirs
