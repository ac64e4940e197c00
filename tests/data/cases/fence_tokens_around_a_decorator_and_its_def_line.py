# flags: --layout=tokens --add-fmt-tag
@d(
    a=1,
    bbb=2,
)
def f():
    pass
# output
#             fmt: off
@d(
    a   = 1,
    bbb = 2,
)
def f():
#             fmt: on
    pass
