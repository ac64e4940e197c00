# flags: --add-fmt-tag
LIMITS = {
    "CPU"    : 4,
    "MEMORY" : 512,
    "DISK"   : 20,
}


class Point:
    x     : int
    y     : int
    label : str
# output
#             fmt: off
LIMITS = {
    "CPU"    : 4,
    "MEMORY" : 512,
    "DISK"   : 20,
}
#             fmt: on


class Point:
    #             fmt: off
    x     : int
    y     : int
    label : str
    #             fmt: on
