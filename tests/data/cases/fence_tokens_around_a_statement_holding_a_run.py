# flags: --layout=tokens --add-fmt-tag
d = {
    "a": 1,
    "bbb": 2,
}
# output
#             fmt: off
d = {
    "a"  : 1,
    "bbb": 2,
}
#             fmt: on
