# flags: --layout=tokens --add-fmt-tag
if (
    a
    and bbb == 22
    and c == 3
):
    pass
# output
#             fmt: off
if (
    a
    and bbb == 22
    and c   == 3
):
#             fmt: on
    pass
