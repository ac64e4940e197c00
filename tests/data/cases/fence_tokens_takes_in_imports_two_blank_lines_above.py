# flags: --layout=tokens --add-fmt-tag
import os


x = 1
foo = 2
# output
#             fmt: off
import os


x   = 1
foo = 2
#             fmt: on
