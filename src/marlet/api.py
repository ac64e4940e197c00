"""The Python API: format a piece of source code, checked for safety."""

from __future__ import annotations

from marlet import _native
from marlet.generated import declares_generated
from marlet.mode import DEFAULT_ALIGN, DEFAULT_LINE_LENGTH, MAX_LINE_LENGTH, Mode
from marlet.settings import check_mode

TYPE_CHECKING = False
if TYPE_CHECKING:
    import ast
    from typing import Callable, Sequence

class FormatError(ValueError):
    """The code cannot be formatted safely: it does not parse, or the output would not be
    equivalent to it."""


def _reformat(code: str, options: Mode, check_tokens: bool = False) -> tuple[str, str | None]:
    """One pass of the layout; with `options.safe`, a second pass checks that it changes
    nothing (as Black's safe mode does), and an unstable result is an error. The result, and
    with `check_tokens` the answer of `_native.check_tokens(code, result)`, from the same call."""
    result = _native.format_source(code, add_fmt_tag=options.add_fmt_tag,
                                   line_ranges=list(options.line_ranges), confirm=options.safe,
                                   layout=options.layout, line_length=options.line_length,
                                   align=None if options.align is DEFAULT_ALIGN
                                   else list(options.align), check_tokens=check_tokens)
    return _stable(code, result)


def _stable(code: str, result: _native.FormatResult) -> tuple[str, str | None]:
    """The text of `result` (a pass over `code`) and its token check's answer; FormatError
    when its check's pass found it unstable."""
    if not result.stable:
        _parse(code, "source")  # code that does not parse is refused as such
        raise FormatError(
            "INTERNAL ERROR: the formatting is unstable: a second pass would change the output"
        )
    return result.text, result.tokens


def _parse(code: str, what: str) -> ast.AST:
    import ast  # only where the token check cannot vouch for a text
    import warnings

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # invalid escapes and the like are not our concern
            return ast.parse(code)
    except SyntaxError as error:
        raise FormatError(f"cannot parse {what}: {error.lineno}:{error.offset}: {error.msg}")
    except ValueError as error:  # NUL bytes and the like
        raise FormatError(f"cannot parse {what}: {error}")


def format_str(code: str, *, layout: str = "anchors", line_length: int = DEFAULT_LINE_LENGTH,
               add_fmt_tag: bool = False, safe: bool = True,
               line_ranges: Sequence[tuple[int, int]] = (), ast_check: bool = False,
               formatter: str = "none", path: str | None = None,
               align: Sequence[str] = DEFAULT_ALIGN) -> str:
    """Return `code` with runs of consecutive lines aligned.

    In the "anchors" layout (the default), every line stays as written and only the gaps at
    anchors widen, as people align by hand: the `=` of assignments, the `:` of annotations and
    dict entries, the cells of tables of tuples, trailing comments; no line is made wider than
    `line_length`. `align` names the kinds of anchors that line up: "assignments",
    "annotations", "dict-values", "tables" and "comments" (the default), and "defaults", the
    `=` after the type of an annotated statement or parameter (`port: int        = 8080`) as
    a second column. In the "tokens" layout, every token position of a run of lines of the same
    shape is a column, and the run is re-spaced.

    With `add_fmt_tag`, every run that Black or Ruff would undo is protected where they keep the
    protection: "fmt: off" / "fmt: on" lines around the run, or around the whole statement when
    the run lies inside brackets, or (anchors) a trailing "# fmt: skip" on a definition header
    whose parameters are aligned; a run that nothing can protect is left as it was. marlet's
    own fence lines in `code` are taken away and placed anew. With
    `line_ranges` (1-based, inclusive (first, last) pairs), only the runs that touch those lines
    change and every other line stays byte for byte. The layout runs once and its result is a
    fixpoint: formatting it again changes nothing. With `safe`, a second pass checks that, as
    Black's safe mode does, and an output that it would change is a FormatError.

    With `safe` (the default), the result must mean what `code` means, or FormatError is raised
    and nothing is returned. The check compares the tokens Python's tokenizer reads from both
    texts, by the rules of the running interpreter and of the newest Python marlet knows (so
    code written for a newer Python is safe too); where it cannot vouch for them, and always
    with `ast_check`, both texts must parse to the same AST. Code that Python cannot tokenize
    is refused as not parsing. Code that it can tokenize but not parse (`def f(:`) keeps its
    tokens and is formatted like any other; `ast_check` refuses it.

    With `formatter` ("black" or "ruff"), marlet's own fences and skips are taken away first,
    then the formatter formats the code with its configuration for the file at `path` (by
    default, a file in the working folder): Black in this process, Ruff as its executable;
    then the alignment runs on its output. With `line_ranges`, the formatter formats only
    those lines, and the alignment changes only runs that touch what they became. With
    `ast_check`, the ASTs of `code` and of the result must be the same (docstrings compared
    as the formatters change them). A formatter that is not installed, or that refuses the
    code, raises FormatterError (formatters.FormatterMissing, formatters.FormatterRefused).

    A file whose opening comments or docstring say that a program wrote it ("This file is
    autogenerated by ...", "# Generated by ...", "DO NOT EDIT", "@generated") is returned as
    it is: its generator owns its layout.

    Lines may end in "\n", "\r\n" or "\r"; every line of the result ends as the first line
    of `code` does.
    """
    if (formatter == "none" and not line_ranges and not ast_check and align is DEFAULT_ALIGN
            and type(line_length) is int and 0 < line_length <= MAX_LINE_LENGTH
            and (layout == "anchors" or layout == "tokens") and "\r" not in code):
        # The common case in one native call; what it leaves (None: a head that mentions a
        # mark of generated code, or no UTF-8 form) takes the path below.
        done = _native.format_lf(code, layout == "anchors", line_length, add_fmt_tag, safe)
        if type(done) is str:
            return done
        if done is not None:
            text, tokens = _stable(code, done)
            return _vouched(code, text, tokens, None) if safe else text
    if not code.isascii():  # an ASCII text has no lone surrogate
        try:
            code.encode("utf-8")
        except UnicodeEncodeError as error:
            raise FormatError(f"cannot encode source as UTF-8: {error.reason} at position "
                              f"{error.start}") from None
    options = check_mode(Mode(layout, line_length, add_fmt_tag, line_ranges, safe, ast_check,
                              formatter, "", False, align))
    if formatter != "none":
        return _with_newlines(code, lambda lf: _format_with(lf, options, path))
    if "\r" not in code:
        return _format_lf(code, options, safe, ast_check)
    # Python reads "\r\n" and "\r" as line ends too; every line ends as the first one does.
    from marlet.files import first_line_end

    newline = first_line_end(code)
    result = _format_lf(code.replace("\r\n", "\n").replace("\r", "\n"), options, safe,
                        ast_check)
    return result.replace("\n", newline)


def format_in(mode: Mode, code: str, path: str | None = None) -> str:
    """`code` formatted in `mode` as the file at `path` (its formatter's configuration is that
    of the path; FormatError or FormatterError when it cannot be)."""
    if mode.strip:
        return strip_own(code)
    return format_str(code, layout=mode.layout, line_length=mode.line_length,
                      add_fmt_tag=mode.add_fmt_tag, safe=mode.safe, line_ranges=mode.line_ranges,
                      ast_check=mode.ast_check, formatter=mode.formatter, path=path,
                      align=mode.align)


def _with_newlines(code: str, format_lf: Callable[[str], str]) -> str:
    """`format_lf` of `code` with its lines ending in "\n"; every line of the result ends as
    the first line of `code` does."""
    if "\r" not in code:
        return format_lf(code)
    from marlet.files import first_line_end

    newline = first_line_end(code)
    return format_lf(code.replace("\r\n", "\n").replace("\r", "\n")).replace("\n", newline)


def strip_own(code: str) -> str:
    """`code` without marlet's own fence lines and its own `# fmt: skip` on definition
    headers; every other line stays as it is."""
    return _with_newlines(code, _native.strip_own)


def _format_with(code: str, options: Mode, path: str | None) -> str:
    """format_str of a text whose lines end in "\n", with a formatter before the alignment."""
    from marlet import step

    stripped = _native.strip_own(code)
    ranges = step.follow(code, stripped, options.line_ranges) if options.line_ranges else ()
    formatted = step.run_formatter(options.formatter, stripped, path, ranges)
    if ranges:
        ranges = step.follow(stripped, formatted, ranges)
    result = _format_lf(formatted, options._replace(line_ranges=ranges), options.safe, False)
    if options.ast_check and result != code:
        before = _parse(code, "source")
        try:
            after = _parse(result, "the reformatted code")
        except FormatError as error:
            raise FormatError(f"INTERNAL ERROR: the formatting produced invalid code: "
                              f"{error}") from None
        if _ast_text(before) != _ast_text(after):
            raise FormatError(f"INTERNAL ERROR: {options.formatter} and the alignment produced "
                              f"code that is not equivalent to the source")
    return result


def _ast_text(tree: ast.AST) -> str:
    """The dump of an AST whose docstrings are compared as formatters change them: each line
    without its indentation and trailing blanks, and without blank lines at either end."""
    import ast

    for node in ast.walk(tree):
        body = getattr(node, "body", None)
        if not isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef,
                                 ast.AsyncFunctionDef)) or not body:
            continue
        first = body[0]
        if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant) \
                and isinstance(first.value.value, str):
            lines = [line.strip() for line in first.value.value.splitlines()]
            first.value.value = "\n".join(lines).strip()
    return ast.dump(tree)


def _format_lf(code: str, options: Mode, safe: bool, ast_check: bool) -> str:
    """format_str of a text whose lines end in "\n"."""
    if declares_generated(code):
        return code
    if not safe:
        return _reformat(code, options)[0]
    before = _parse(code, "source") if ast_check else None
    result, tokens = _reformat(code, options, check_tokens=before is None)
    return _vouched(code, result, tokens, before)


def _vouched(code: str, result: str, tokens: str | None, before: ast.AST | None) -> str:
    """`result`, a stable pass over `code`, once its token check's answer (`tokens`) or the
    ASTs of both (that of `code` is `before`, when parsed already) show that it means what
    `code` means; FormatError otherwise."""
    if before is None:
        if tokens == "equal":
            return result
        before = _parse(code, "source")
    if result == code:
        return result
    try:
        after = _parse(result, "the reformatted code")
    except FormatError as error:
        raise FormatError(f"INTERNAL ERROR: marlet produced invalid code: {error}") from None
    import ast

    if ast.dump(after) != ast.dump(before):
        raise FormatError(
            "INTERNAL ERROR: marlet produced code that is not equivalent to the source"
        )
    return result
