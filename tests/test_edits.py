"""Line edits: the smallest set of whole-line replacements between two texts."""

from __future__ import annotations

from hypothesis import given
from hypothesis import strategies as st

from marlet.edits import apply, line_edits, lines_of

# Few distinct lines, so that texts share many; line ends of every kind, and a form feed,
# which ends no line in the protocol's counting.
lines = st.lists(st.sampled_from(["a\n", "b\n", "a = 1\n", "\n", "x\r\n", "y\r", "\x0cz\n",
                                  "end"]), max_size=12)


@given(lines, lines)
def test_the_edits_turn_one_text_into_the_other_and_leave_common_lines(old, new):
    before, after = "".join(old), "".join(new)
    edits = line_edits(before, after)
    assert apply(before, edits) == after
    assert (edits == []) == (before == after)
    for edit in edits:  # no edit starts or ends with a line that it leaves as it was
        replaced = lines_of(before)[edit.start:edit.end]
        written = lines_of(edit.text)
        assert not (replaced and written and replaced[0] == written[0])
        assert not (replaced and written and replaced[-1] == written[-1]
                    and edit.end < len(lines_of(before)))
    assert all(a.end <= b.start for a, b in zip(edits, edits[1:]))
