"""A module that wraps PythonLineTokenizer using pybind11"""

from collections.abc import Sequence
from typing import SupportsIndex

_Text = str | bytes | bytearray

class PythonLineTokenizer:
    def __init__(self) -> None: ...
    def tokenize(self, arg0: _Text, /) -> list[str]:
        """Tokenize a single line of Python code"""
    def format_tokens(self, arg0: Sequence[_Text], /) -> list[str]:
        """Format tokens by prepending delimiters based on Quorl-like spacing heuristics"""
    def join_tokens(
        self,
        tokens: Sequence[_Text],
        widths: Sequence[SupportsIndex] = [],
        justifications: Sequence[str | bytes] = [],
        skip_formatting: bool = False,
    ) -> str:
        """Join tokens into a valid Python code line using Quorl-like heuristics. If skip_formatting is true, assume tokens are already formatted."""
    def tokens_match(self, arg0: Sequence[_Text], arg1: Sequence[_Text], /) -> bool:
        """Compare two token vectors using wildcards for identifiers, strings, and numerics"""
    def reformat_buffer(self, code: _Text, add_fmt_tag: bool = False, debug: bool = False) -> str:
        """Reformat a code buffer, grouping lines with matching token patterns and indentation into blocks and aligning them into evn columns."""
    def reformat_lines(
        self, lines: Sequence[_Text], add_fmt_tag: bool = False, debug: bool = False
    ) -> list[str]:
        """Reformat a code buffer (given as a vector of lines) by grouping lines with matching token patterns and indentation into blocks and aligning them into evn columns."""
