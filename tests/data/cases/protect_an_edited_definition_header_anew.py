# flags: --add-fmt-tag
def f(
    host:    str,
    t: float = 1.5,
    p: int = 0,
) -> None:  # fmt: skip
    x = 1
# output
def f(
    host: str,
    t:    float = 1.5,
    p:    int = 0,
) -> None:  # fmt: skip
    x = 1
