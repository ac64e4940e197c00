# flags: --layout=tokens --add-fmt-tag
x = 1
foo = 2

z = 3
# output
#             fmt: off
x   = 1
foo = 2
#             fmt: on

z = 3
