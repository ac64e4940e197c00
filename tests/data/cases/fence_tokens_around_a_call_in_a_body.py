# flags: --layout=tokens --add-fmt-tag
def f():
    y = g(
        a=1,
        bbb=2,
    )
# output
def f():
    #             fmt: off
    y = g(
        a   = 1,
        bbb = 2,
    )
    #             fmt: on
