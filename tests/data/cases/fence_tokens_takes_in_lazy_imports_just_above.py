# flags: --layout=tokens --add-fmt-tag
lazy import os
lazy from a import b
x = 1
foo = 2
# output
#             fmt: off
lazy import os
lazy from a import b
x   = 1
foo = 2
#             fmt: on
