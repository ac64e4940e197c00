# flags: --add-fmt-tag
def f(
    host: str,
    timeout: float = 1.5,
) -> None:
    x = 1
# output
def f(
    host:    str,
    timeout: float = 1.5,
) -> None:  # fmt: skip
    x = 1
