# flags: --add-fmt-tag --line-length 45
def f(
    aaaaaaaa: int,
    cc: bool,
    b: str) -> None:
    pass
# output
def f(
    aaaaaaaa: int,
    cc:       bool,
    b:        str) -> None:  # fmt: skip
    pass
