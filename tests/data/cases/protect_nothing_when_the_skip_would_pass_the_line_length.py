# flags: --add-fmt-tag --line-length 35
def f(
    aaaaaaaa: int,
    b: str) -> None:
    pass
