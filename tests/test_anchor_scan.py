"""What the line scan of the anchors layout takes for names, strings and anchors, beyond the
cases of data/cases/: replacement fields over lines in every form, colons that are never
anchors, and lines already longer than the line length."""

from __future__ import annotations

import sys

import pytest

import marlet

RUN = "a = 1\nbbbb = 2\ncc = 3\nd = 4\n"
ALIGNED_RUN = "a    = 1\nbbbb = 2\ncc   = 3\nd    = 4\n"
PEP_701 = sys.version_info >= (3, 12)  # fields over lines in one-quote f-strings, and more


@pytest.mark.parametrize("string, since_3_12", [
    ('msg = f"""{\n    x\n}"""\n', False),
    ('msg = f"""\n{x:>{\n    width}}\n"""\n', False),
    ('log(\n    f"""{\n        x}""",\n)\n', False),
    ('msg = rf"""{x\n}\\d""" + f"""{\n    y}"""\n', False),
    ('msg = f"{\n    x\n}"\n', True),                       # a one-quote f-string
    ('msg = f"""{\n    "a" + \'b\'\n}"""\n', False),        # literals nested in the field
    ('msg = f"""{  # a comment\n    x\n}"""\n', True),      # a comment in the field
])
def test_the_layout_resumes_after_a_replacement_field_over_lines(string, since_3_12):
    code = string + RUN
    safe = PEP_701 or not since_3_12  # code of 3.12+ only is checked where it is Python
    assert marlet.format_str(code, safe=safe) == string + ALIGNED_RUN
    fenced = marlet.format_str(code, safe=safe, add_fmt_tag=True)
    assert fenced == f"{string}#             fmt: off\n{ALIGNED_RUN}#             fmt: on\n"


@pytest.mark.parametrize("string", [
    # Python 3.11 ends the string at the nested `"""`, 3.12 at the last one.
    'msg = f"""{\n    """a"""\n}"""\n',
    # Quotes in a comment of the field: the line scan does not read them as Python does.
    'msg = f"""{  # it\'s\n    x\n}"""\n',
])
def test_nothing_is_laid_out_after_a_field_that_versions_or_the_scan_read_apart(string):
    code = string + RUN
    assert marlet.format_str(code, safe=False) == code


@pytest.mark.parametrize("code", [
    "a, lambda: 1\nbb, lambda: 2\n",
    "x if y else lambda: 1\nccc if y else lambda: 1\n",
    "f(lambda: 1)\ng(x, lambda: 2)\n",
    'match op:\n    case "+": return a + b\n    case "add": return a + b\n',
    "match op:\n    case (1, 2): pass\n    case [x, *_]: pass\n    case Point(x=0): pass\n",
    "match op:\n    case -1: x = 1\n    case {'k': v}: x = 22\n",
    "if x: y = 1\nif yyy: zz = 2\n",
    "while a: b = 1\nwith ccc: d: int = 2\n",
    "for x in y: z = 1\nfor xxx in y: zz = 2\n",
    "try: x = 1\nexcept E: yy = 2\n",
    "class A: x: int = 1\nclass BBB: y: str = 'b'\n",
    "def f(): return 1\ndef ggg(): return 2\n",
])
def test_colons_of_lambdas_and_one_line_headers_are_never_anchors(code):
    assert marlet.format_str(code) == code
    assert marlet.format_str(code, add_fmt_tag=True) == code


LONG = '"' + "y" * 40 + '"'


@pytest.mark.parametrize("block", [
    f"x = 1\nyy = 2\nzzzz = {LONG}\na = 1\nbbb = 2\n",
    f"x: int\nyy: str\nzzzz: str = {LONG}\na: int\nbbb: str\n",
    f"d = {{\n    'a': 1,\n    'bb': 2,\n    'zzzz': {LONG},\n}}\n",
    f"x(1)  # a\nyy(2)  # b\nzzzzzzz  # {LONG}\nf(3)  # d\n",
    f"T = [\n    (1, 2),\n    (33, 4),\n    (5, {LONG}),\n]\n",
    # Already longer by its own padding: left as it is, not narrowed into the run.
    "x = 1\nyy = 2\nz" + " " * 38 + "= 3\n",
])
def test_a_line_already_longer_than_the_line_length_leaves_its_block(block):
    # The long line sets no column and leaves its block as written; the next block lines up.
    code = block + "\na = 1\nbbbb = 2\n"
    expected = block + "\na    = 1\nbbbb = 2\n"
    assert marlet.format_str(code, line_length=40) == expected
    assert marlet.format_str(expected, line_length=40) == expected
