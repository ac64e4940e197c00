# flags: --add-fmt-tag
class Config:
    host: str
    port: int = 8080
    user_name: str | None = None
    retries: int = 5

    def __init__(self, host, port, user):
        self.host = host
        self.port = port
        self.user_name = user
        self.timeout = 30  # seconds
        self.retries = 5  # attempts


def connect(
    host: str,
    port: int = 8080,
    timeout: float = 1.5,
) -> None:
    count += 1
    total //= 2


COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}

CASES = [
    ("add", 1, 2, 3),
    ("subtract", 5, 3, 2),
    ("mul", 2, 3, 16),
    ("div", 8, 2, 4),
]
# output
class Config:
    #             fmt: off
    host:      str
    port:      int = 8080
    user_name: str | None = None
    retries:   int = 5
    #             fmt: on

    def __init__(self, host, port, user):
        self.host = host
        self.port = port
        self.user_name = user
        self.timeout = 30  # seconds
        self.retries = 5  # attempts


def connect(
    host:    str,
    port:    int = 8080,
    timeout: float = 1.5,
) -> None:  # fmt: skip
    count += 1
    total //= 2


COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}

#             fmt: off
CASES = [
    ("add",      1, 2,  3),
    ("subtract", 5, 3,  2),
    ("mul",      2, 3, 16),
    ("div",      8, 2,  4),
]
#             fmt: on
