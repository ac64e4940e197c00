"""The mode: every option that decides what a text becomes, in one value.

A file formatted in one mode is formatted in that mode only, so the cache keeps its files per
mode (`Mode.get_cache_key()`). What a run does with the result (write it, check it, diff it,
colour the diff) is not part of the mode.
"""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NamedTuple, Sequence
else:
    from marlet._tuple import NamedTuple

# The layouts: "anchors" widens only the gaps at anchors; "tokens" makes every token position
# of a run a column, as the extension's reformat_buffer does.
LAYOUTS = ("anchors", "tokens")
# The formatters that may run before the alignment.
FORMATTERS = ("black", "ruff", "none")
# The kinds of anchors the anchors layout lines up, in the order their runs are set (the core's
# kinds table), and those it lines up unless told otherwise: `defaults`, the `=` after the type
# of an annotated statement or parameter as a second column, is off.
ALIGN_KINDS = ("assignments", "annotations", "defaults", "dict-values", "tables", "comments")
DEFAULT_ALIGN = ("assignments", "annotations", "dict-values", "tables", "comments")
# The line length without a setting of marlet's, Black's or Ruff's: theirs.
DEFAULT_LINE_LENGTH = 88
# Longer line lengths are refused: wider than any line, and within what the extension takes.
MAX_LINE_LENGTH = 2**31 - 1


class Mode(NamedTuple):
    """What a text becomes: its layout and line length, whether aligned runs are fenced for
    Black and Ruff, the lines that may change (1-based, inclusive; none: all of them), the
    check that vouches for the result (`safe`, and `ast_check` to compare ASTs only), which
    decides whether there is a result at all; the formatter that runs before the alignment
    ("none", "black" or "ruff") and what its output depends on (`formatter_key`: its version
    and settings); `strip`: only marlet's own protection is taken away; and the kinds of
    anchors the anchors layout lines up (`align`, in the order of ALIGN_KINDS)."""

    layout: str = "anchors"
    line_length: int = DEFAULT_LINE_LENGTH
    add_fmt_tag: bool = False
    line_ranges: Sequence[tuple[int, int]] = ()
    safe: bool = True
    ast_check: bool = False
    formatter: str = "none"
    formatter_key: str = ""
    strip: bool = False
    align: tuple[str, ...] = DEFAULT_ALIGN

    def get_cache_key(self) -> str:
        """The part of a cache file's name that names the mode."""
        flags = [name for name, on in (("add-fmt-tag", self.add_fmt_tag),
                                       ("fast", not self.safe),
                                       ("ast-check", self.ast_check)) if on]
        if self.align != DEFAULT_ALIGN:  # the default's key stays as it was before kinds
            flags.append("align-" + (",".join(self.align) or "none"))
        if self.formatter != "none":
            flags.append(self.formatter_key or self.formatter)
        if self.strip:
            flags = ["strip"]
        if self.line_ranges:
            flags.append("lines-" + ",".join(f"{a}-{b}" for a, b in self.line_ranges))
        return "+".join([self.layout, f"line-length-{self.line_length}", *flags])
