def größe(
    a: int,
    bbb: str,
) -> None:
    pass


def 大きさ(
    名前: int,
    bbb: str,
) -> None:
    pass
# output
def größe(
    a:   int,
    bbb: str,
) -> None:
    pass


def 大きさ(
    名前: int,
    bbb:  str,
) -> None:
    pass
