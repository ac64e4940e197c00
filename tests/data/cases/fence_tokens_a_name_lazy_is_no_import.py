# flags: --layout=tokens --add-fmt-tag
lazy = 1
x = 1
foo = 2
# output
#             fmt: off
lazy = 1
x    = 1
foo  = 2
#             fmt: on
