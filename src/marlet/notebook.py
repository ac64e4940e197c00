"""Jupyter notebooks: the code cells are formatted one by one; everything else stays.

A cell that holds IPython syntax (magics such as `%time` or `%%bash`, shell escapes `!ls`,
help `obj?`, at the start of a line or inside one), or that does not parse, is left as it is:
masking it soundly would take IPython's own parser. The
notebook is written back only when a cell changed, in the layout it was read in (indent, key
order, non-ASCII text, final newline); a notebook whose layout plain JSON cannot reproduce is
refused rather than rewritten differently.
"""

from __future__ import annotations

import ast
import json
import re
import warnings
from typing import Any, Callable

from marlet.api import FormatError

# A line that IPython would read as its own syntax rather than Python's.
IPYTHON_LINE = re.compile(r"^\s*(%|!|\?)|\?\s*$")


class NotebookError(Exception):
    """The notebook cannot be read or written back as it was."""


class NotPlainPython(FormatError):
    """A code cell holds IPython syntax, or does not parse: it is left as it is."""


def _layout(text: str) -> tuple[int, bool]:
    """The indent of the notebook's JSON and whether it ends in a newline."""
    match = re.search(r"\n( *)\"", text)
    return (len(match.group(1)) if match else 1), text.endswith("\n")


def _dump(notebook: Any, indent: int, final_newline: bool) -> str:
    return json.dumps(notebook, indent=indent, ensure_ascii=False) + ("\n" if final_newline
                                                                      else "")


def _source(cell: dict[str, Any]) -> str:
    source = cell.get("source", "")
    return "".join(source) if isinstance(source, list) else str(source)


def _is_python(code: str) -> bool:
    """True when the cell is plain Python: no line of IPython syntax, and it parses."""
    if any(IPYTHON_LINE.search(line.rstrip("\r")) for line in code.split("\n")):
        return False
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ast.parse(code)
    except (SyntaxError, ValueError):  # IPython syntax inside a line (`x = !ls`), say
        return False
    return True


def format_code_cell(code: str, format_cell: Callable[[str], str]) -> str:
    """A code cell's source put through `format_cell`, ending as it ended (with or without a
    newline). FormatError when the cell stays as it is: NotPlainPython, or `format_cell`
    refuses it."""
    if not _is_python(code):
        raise NotPlainPython("not plain Python (IPython syntax, or it does not parse)")
    result = format_cell(code)
    if not code.endswith(("\n", "\r")):
        for end in ("\r\n", "\n", "\r"):
            if result.endswith(end):
                return result[:-len(end)]
    return result


def format_notebook(text: str, format_cell: Callable[[str], str],
                    left_alone: list[int] | None = None) -> str:
    """`text` with every Python code cell put through `format_cell`. A code cell that is not
    plain Python, or that `format_cell` refuses (FormatError), stays as it is, and its index
    goes to `left_alone`."""
    try:
        notebook = json.loads(text)
        cells = notebook["cells"]
    except (ValueError, KeyError, TypeError) as error:
        raise NotebookError(f"not a notebook: {error}") from None
    indent, final_newline = _layout(text)
    changed = False
    for index, cell in enumerate(cells):
        if not isinstance(cell, dict) or cell.get("cell_type") != "code":
            continue
        code = _source(cell)
        if not code.strip():
            continue
        try:
            result = format_code_cell(code, format_cell)
        except FormatError:
            if left_alone is not None:
                left_alone.append(index)
            continue
        if result == code:
            continue
        changed = True
        # A cell's source lines end in "\n" (a "\f" or "\r" inside one does not end it).
        lines = [line + "\n" for line in result.split("\n")]
        lines[-1] = lines[-1][:-1]
        if not lines[-1]:
            lines.pop()
        cell["source"] = lines if isinstance(cell.get("source"), list) else result
    if not changed:
        return text
    if _dump(json.loads(text), indent, final_newline) != text:
        raise NotebookError("its JSON layout cannot be written back as it was")
    return _dump(notebook, indent, final_newline)
