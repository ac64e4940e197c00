"""The Python API: format a piece of source code, checked for safety."""

from __future__ import annotations

import ast
import warnings

from _marlet import PythonLineTokenizer

_engine = PythonLineTokenizer()


class FormatError(ValueError):
    """The code cannot be formatted safely: it does not parse, or the output would not be
    equivalent to it."""


def _reformat(code: str, add_fmt_tag: bool) -> str:
    return _engine.reformat_buffer(code, add_fmt_tag)


def _parse(code: str, what: str) -> ast.AST:
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # invalid escapes and the like are not our concern
            return ast.parse(code)
    except SyntaxError as error:
        raise FormatError(f"cannot parse {what}: {error.lineno}:{error.offset}: {error.msg}")
    except ValueError as error:  # NUL bytes and the like
        raise FormatError(f"cannot parse {what}: {error}")


def format_str(code: str, *, add_fmt_tag: bool = False, safe: bool = True) -> str:
    """Return `code` with runs of similar lines aligned into columns.

    With `add_fmt_tag`, aligned runs are fenced with "fmt: off" / "fmt: on" comments so that
    later formatters keep them. With `safe` (the default), `code` must parse and the result must
    parse to the same AST; otherwise FormatError is raised and nothing is returned.
    """
    if not safe:
        return _reformat(code, add_fmt_tag)
    before = _parse(code, "source")
    result = _reformat(code, add_fmt_tag)
    if result == code:
        return result
    try:
        after = _parse(result, "the reformatted code")
    except FormatError as error:
        raise FormatError(f"INTERNAL ERROR: marlet produced invalid code: {error}") from None
    if ast.dump(after) != ast.dump(before):
        raise FormatError(
            "INTERNAL ERROR: marlet produced code that is not equivalent to the source"
        )
    return result
