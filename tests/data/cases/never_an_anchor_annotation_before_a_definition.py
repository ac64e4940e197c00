a: int


def f():
    pass
