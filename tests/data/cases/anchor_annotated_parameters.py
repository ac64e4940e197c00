def f(
    host: str,
    timeout: float = 1.5,
) -> None:
    pass
# output
def f(
    host:    str,
    timeout: float = 1.5,
) -> None:
    pass
