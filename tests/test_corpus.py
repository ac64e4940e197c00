"""Every module of the running interpreter's standard library keeps its meaning."""

import ast
import tokenize
import warnings

import pytest
import stdlib_corpus


def stdlib_sources():
    for path in stdlib_corpus.paths():
        try:
            with tokenize.open(path) as f:
                source = f.read()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                tree = ast.dump(ast.parse(source))
        except (SyntaxError, UnicodeDecodeError, ValueError, OSError):
            continue  # files that are not valid Python on purpose
        yield path, source, tree


@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_stdlib_ast_is_preserved(tok, add_fmt_tag):
    failures = []
    count = 0
    for path, source, tree in stdlib_sources():
        count += 1
        out = tok.reformat_buffer(source, add_fmt_tag)
        out.encode("utf-8")  # a str made from valid UTF-8 only
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                same = ast.dump(ast.parse(out)) == tree
        except SyntaxError as error:
            failures.append(f"{path}:{error.lineno}: {error.msg}")
            continue
        if not same:
            failures.append(f"{path}: AST differs")
    assert count > stdlib_corpus.least(500)
    assert not failures, "\n".join(failures[:20])


@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_stdlib_formats_to_a_fixpoint(add_fmt_tag):
    """What the marlet command writes keeps its meaning and is left alone by a second run; the
    token check vouches for nearly all of it, and never for a changed AST."""
    from marlet import _native

    unsettled, changed = [], []
    answers = {"equal": 0, "different": 0, "cannot tell": 0}
    for path, source, tree in stdlib_sources():
        first = _native.format_source(source, add_fmt_tag=add_fmt_tag)
        if not first.stable:
            unsettled.append(str(path))
            continue
        again = _native.format_source(first.text, add_fmt_tag=add_fmt_tag)
        if again.passes != 1 or again.text != first.text:
            changed.append(str(path))
        answer = _native.compare_tokens(source, first.text)
        answers[answer] += 1
        if first.text != source:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                if ast.dump(ast.parse(first.text)) != tree:
                    changed.append(f"{path}: AST differs (token check: {answer})")
    assert not unsettled, unsettled[:10]
    assert not changed, changed[:10]
    assert answers["different"] == 0, answers
    assert answers["cannot tell"] < answers["equal"] / 50, answers
