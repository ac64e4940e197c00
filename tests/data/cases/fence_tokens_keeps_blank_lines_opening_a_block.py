# flags: --layout=tokens --add-fmt-tag
def f():

    x = 1
    foo = 2
# output
def f():
    #             fmt: off

    x   = 1
    foo = 2
    #             fmt: on
