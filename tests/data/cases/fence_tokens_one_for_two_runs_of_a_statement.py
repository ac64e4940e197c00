# flags: --layout=tokens --add-fmt-tag
v = [
    (1, 2),
    (333, 4),
    {'a': 1, 'b': 2},
    {'ccc': 1, 'd': 2},
]
# output
#             fmt: off
v = [
    (1  , 2),
    (333, 4),
    {'a'  : 1, 'b': 2},
    {'ccc': 1, 'd': 2},
]
#             fmt: on
