"""The blocks the check's pass reads one by one: where they start, and that each laid out
alone is what the layout of the whole text makes of it."""

import textwrap

import pytest
import stdlib_corpus
from test_corpus import stdlib_sources

import marlet
from marlet import _native
from marlet.generated import declares_generated


# Each case: where blocks start in the layout with protection, and without it.
@pytest.mark.parametrize("code, protected, plain", [
    # Definitions at the top after a blank line, a decorated one from its first decorator.
    ("x = 1\n\ndef f():\n    pass\n\n@dec\n@dec2\ndef g(): pass\n\nasync def h(): pass\n",
     [2, 5, 9], [2, 3, 5, 9]),
    # The members of a class, and of a class in a class. Protection reads the body around a
    # definition inside a function; without it, any statement after a blank line, or at
    # another indentation than the statement above, starts one.
    ("class A:\n    x = 1\n\n    def f(self):\n        pass\n\n    class B:\n        y = 2\n\n"
     "        def g(self): pass\n", [3, 6, 9], [1, 3, 4, 6, 7, 9]),
    ("x = 1\n\ndef f():\n    y = 1\n\n    def g():\n        pass\n\n    class C:\n\n"
     "        def m(self): pass\n    return g\n\n    z = 3\n", [2], [2, 3, 5, 6, 8, 10, 11, 13]),
    # No clause that goes on with the statement above, no blank line right above, a comment
    # in between, words that only begin alike.
    ("if x:\n    pass\n\nelse:\n    pass\n\nmatch x:\n\n    case 1:\n        pass\n\ny = 1\n", [],
     [1, 4, 9, 11]),
    ("x = 1\ndef f(): pass\n\n# note\ndef g(): pass\n\ndefine = 2\n", [], [6]),
    # Nothing inside brackets or a string.
    ('x = (\n\n    1)\n\ny = """\n\ndef f(): pass\n"""\n', [], [4]),
    # Nothing above the module's last import, nor right below an import or a docstring.
    ("import os\n\ndef f(): pass\n\nimport sys\n\nx = 1\n\ndef g(): pass\n", [8], [8]),
    ('"""Doc."""\n\ndef f(): pass\n\ndef g(): pass\n', [4], [4]),
    # Past a string that Pythons read apart (a comment with a quote in a replacement field
    # over lines, 3.12+), the scan reads every line as written to the end: no blocks there.
    ("def t():\n    f(f\'\'\'\n{ # it's\n3}\'\'\', 1)\n\n\ndef g():\n    x = 1\n    foo = 22\n",
     [], [1]),
    # Another formatter's directives may hold a region over any line: no blocks.
    ("x = 1\n\n# fmt: off\ndef f(): pass\n\ndef g(): pass\n# fmt: on\n", [], []),
    ("x = 1\n\ndef f(): pass  # yapf: disable\n\ndef g(): pass\n", [], []),
])
def test_block_starts(code, protected, plain):
    assert _native.block_starts(code, add_fmt_tag=True) == protected
    assert _native.block_starts(code) == plain


def test_the_check_reads_a_changed_block_as_the_whole_text_has_it():
    # The layout of a block alone and in its text are one, whatever changed around it.
    code = textwrap.dedent("""\
        import os


        class A:
            x = 1
            foo = 22

            def f(self):
                a = 1
                bb = 2
        """)
    expected = code.replace("x = 1", "x   = 1").replace("a = 1", "a  = 1")
    for safe in (True, False):
        assert marlet.format_str(code, safe=safe) == expected
    result = _native.format_source(code)
    assert (result.text, result.stable, result.passes) == (expected, True, 2)


# The check's pass leaves out every block that the pass did not change, which is sound where
# a block laid out alone comes out as it does in its whole text: over a fixed third of the
# library, with and without protection.
@pytest.mark.parametrize("add_fmt_tag", [False, True])
def test_blocks_lay_out_alone_as_in_their_text(add_fmt_tag):
    count = 0
    for path, source, _ in stdlib_sources(3):
        if declares_generated(source):
            continue  # the head of the whole text says so, not that of each block
        starts = _native.block_starts(source, add_fmt_tag=add_fmt_tag)
        lines = source.split("\n")
        bounds = [0, *starts, len(lines)]
        blocks = ["\n".join(lines[a:b]) + "\n" * (b < len(lines))
                  for a, b in zip(bounds, bounds[1:])]
        whole = marlet.format_str(source, safe=False, add_fmt_tag=add_fmt_tag)
        alone = "".join(marlet.format_str(b, safe=False, add_fmt_tag=add_fmt_tag)
                        for b in blocks)
        count += len(starts) > 0
        assert whole == alone, f"{path}: a block laid out alone differs"
    assert count > stdlib_corpus.least(300)
