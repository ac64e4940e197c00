# flags: --add-fmt-tag
@d({
    'a': 1,
    'bbb': 2,
})
def f():
    pass
