# flags: --align defaults
class Config:
    port: int = 8080
    user: str | None = None
    x = 1
    yy = 2


def f(
    a: int = 1,
    bbbb: str = "x",
    c: float=2.0,
    d = 3,
):
    pass
# output
class Config:
    port: int        = 8080
    user: str | None = None
    x = 1
    yy = 2


def f(
    a: int    = 1,
    bbbb: str = "x",
    c: float=2.0,
    d = 3,
):
    pass
