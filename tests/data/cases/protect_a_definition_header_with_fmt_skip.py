# flags: --add-fmt-tag
def f(
    host: str,
    timeout: float = 1.5,
    port: int = 80,
) -> None:
    x = 1
# output
def f(
    host:    str,
    timeout: float = 1.5,
    port:    int = 80,
) -> None:  # fmt: skip
    x = 1
