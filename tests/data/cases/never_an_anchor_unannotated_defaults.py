def f(
    a=1,
    bbb=2,
):
    pass
