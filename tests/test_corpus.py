"""Every module of the running interpreter's standard library keeps its meaning."""

import ast
import hashlib
import re
import tokenize
import warnings

import pytest
import stdlib_corpus


# The digest of each module's AST, kept for the other tests of this process: parsing the whole
# library costs more than most of what these tests check.
TREES: dict = {}


def tree_of(source: str) -> str:
    """A digest of the AST of `source` (SyntaxError and ValueError as ast.parse raises them)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return hashlib.sha256(ast.dump(ast.parse(source)).encode("utf-8", "surrogatepass")
                              ).hexdigest()


def stdlib_sources(every: int = 1):
    for path in stdlib_corpus.paths(every):
        if path not in TREES:
            try:
                with tokenize.open(path) as f:
                    source = f.read()
                TREES[path] = (source, tree_of(source))
            except (SyntaxError, UnicodeDecodeError, ValueError, OSError):
                TREES[path] = None  # files that are not valid Python on purpose
        if TREES[path] is not None:
            yield (path, *TREES[path])


# The extension's own alignment (the tokens layout) on a fixed fifth of the library; the
# command's default layout goes over all of it below.
@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_stdlib_ast_is_preserved(tok, add_fmt_tag):
    failures = []
    count = 0
    for path, source, tree in stdlib_sources(5):
        count += 1
        out = tok.reformat_buffer(source, add_fmt_tag)
        out.encode("utf-8")  # a str made from valid UTF-8 only
        try:
            same = tree_of(out) == tree
        except SyntaxError as error:
            failures.append(f"{path}:{error.lineno}: {error.msg}")
            continue
        if not same:
            failures.append(f"{path}: AST differs")
    assert count > stdlib_corpus.least(100)
    assert not failures, "\n".join(failures[:20])


# marlet's own protection, and white space: what the anchors layout may add.
OWN = re.compile(r"^[ \t]*#             fmt: (?:off|on)\n|  # fmt: skip$|\s", re.MULTILINE)


# The whole library in the default layout, a fixed sample of it in the other.
@pytest.mark.parametrize("layout, every", [("anchors", 1), ("tokens", 5)])
@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_stdlib_formats_to_a_fixpoint(add_fmt_tag, layout, every):
    """What the marlet command writes keeps its meaning and is left alone by a second run: one
    pass is its own fixpoint, so the check's second pass changes nothing. The token check
    vouches for nearly all of it, and never for a changed AST. The anchors layout changes
    nothing but white space (and its own protection)."""
    from marlet import _native

    unsettled, changed = [], []
    answers = {"equal": 0, "different": 0, "cannot tell": 0}
    for path, source, tree in stdlib_sources(every):
        first = _native.format_source(source, add_fmt_tag=add_fmt_tag, layout=layout)
        if not first.stable:
            unsettled.append(str(path))
            continue
        again = _native.format_source(first.text, add_fmt_tag=add_fmt_tag, layout=layout)
        if again.passes != 1 or again.text != first.text:
            changed.append(str(path))
        if layout == "anchors" and OWN.sub("", first.text) != OWN.sub("", source):
            changed.append(f"{path}: more than white space changed")
        answer = _native.compare_tokens(source, first.text)
        answers[answer] += 1
        if first.text != source and tree_of(first.text) != tree:
            changed.append(f"{path}: AST differs (token check: {answer})")
    assert not unsettled, unsettled[:10]
    assert not changed, changed[:10]
    assert answers["different"] == 0, answers
    assert answers["cannot tell"] < answers["equal"] / 50, answers
