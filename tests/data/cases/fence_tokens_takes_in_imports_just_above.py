# flags: --layout=tokens --add-fmt-tag
import os
from a import b
from ccc import d
# output
#             fmt: off
import os
from a   import b
from ccc import d
#             fmt: on
