"""A small module as people write it; run `marlet --diff examples/` to see it aligned."""

import pytest

TIMEOUT = 30
MAX_RETRIES = 5
PORT = 8080
BACKOFF_SECONDS = 2

COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
    "blue": (0, 0, 255),
    "gray": (128, 128, 128),
}


@pytest.mark.parametrize(
    "text, width, expected",
    [
        ("a", 3, "a  "),
        ("abc", 5, "abc  "),
        ("hello", 8, "hello   "),
    ],
)
def test_pad(text, width, expected):
    assert text.ljust(width) == expected


def clamp(value, low, high):
    if value < low: return low
    return min(value, high)


class Server:
    host: str = "localhost"
    port: int = 8080
    max_connections: int = 100

    def connect(
        self,
        timeout: float = 1.5,
        retries: int = 3,
    ) -> None:
        self.attempts = 0  # none yet
        self.last_error = None  # set on failure
