"""The Python API of the marlet package."""

import pytest

import _marlet
import marlet


def test_package_surface():
    assert marlet.PythonLineTokenizer is _marlet.PythonLineTokenizer
    assert issubclass(marlet.FormatError, ValueError)
    assert marlet.__version__.count(".") == 2


@pytest.mark.parametrize(
    "code, kwargs, expected",
    [
        ("x = 1\nfoo = 22\n", {}, "x   = 1\nfoo = 22\n"),
        ("x = 1\nfoo = 22\n", {"add_fmt_tag": True},
         "#             fmt: off\nx   = 1\nfoo = 22\n#             fmt: on\n"),
        ("", {}, ""),
        ("def f(:\n", {"safe": False}, "def f(:\n"),
    ],
)
def test_format_str(code, kwargs, expected):
    assert marlet.format_str(code, **kwargs) == expected


@pytest.mark.parametrize("code", ["def f(:\n", "x = 1\x00\n"])
def test_format_str_refuses_code_that_does_not_parse(code):
    with pytest.raises(marlet.FormatError, match="cannot parse source"):
        marlet.format_str(code)


def test_format_str_refuses_output_that_changes_meaning(monkeypatch):
    monkeypatch.setattr(marlet.api, "_reformat", lambda code, tag: code.replace("1", "2"))
    with pytest.raises(marlet.FormatError, match="not equivalent"):
        marlet.format_str("x = 1\n")
    monkeypatch.setattr(marlet.api, "_reformat", lambda code, tag: code + "(\n")
    with pytest.raises(marlet.FormatError, match="invalid code"):
        marlet.format_str("x = 1\n")
