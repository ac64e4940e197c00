# flags: --add-fmt-tag
def f(
    host: str,
    hust: float = 1.5,
) -> None:  # fmt: skip
    x = 1
