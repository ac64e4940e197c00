LIMITS = {
    "CPU"    : 4,
    "MEMORY" : 512,
    "DISK"   : 20,
}


def f(
    host    : str,
    timeout : float = 1.5,
) -> None:
    pass
