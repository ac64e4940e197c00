"""Hard cases for fences: runs inside brackets, headers, decorators, imports, user fences."""

__all__ = ["TABLE", "NESTED"]
__version__ = "1.0"
__author__ = "A. N. Author"

import os
import sys
from os import path
from collections import OrderedDict

TABLE = {
    "alpha": 1,
    "b": 22,
    "gamma_delta": 333,
    "epsilon": 4,
}

NESTED = [
    {"name": "x", "size": 1},
    {"name": "long_name", "size": 22},
]


def call_arguments():
    return dict(
        alpha=1,
        b=22,
        gamma_delta=333,
    )


def block_start(first, second_one, third):

    run(first)  # one
    run(second_one)  # two
    run(third)  # three
    run(first)  # four
    return first, second_one


class Settings:
    width = 10
    height_px = 20
    depth = 30
    length = 40

    @staticmethod
    def build(
        alpha=1,
        b=22,
        gamma_delta=333,
    ):
        return alpha


@decorate(
    alpha=1,
    b=22,
    gamma_delta=333,
)
def decorated():
    pass


def headers(value, other_value, third_value_with_long_name, fourth_value_with_long_name):
    if (
        value == 1
        and other_value == 22
        and third_value_with_long_name == 333
        and fourth_value_with_long_name
    ):
        return 1
    elif (
        value == 2
        and other_value == 33
        and third_value_with_long_name == 444
        and fourth_value_with_long_name
    ):
        return 2
    try:
        pass
    except (
        ValueError,
        KeyError,
        TypeError,
    ):
        pass
    with open(
        "a",
    ) as a, open(
        "b",
    ) as b:
        pass
    return 0


# fmt: off
USER  = [1,2,
         3,4]
# fmt: on
after_user = 1
after_user_too = 22
after = 3
after_all = 4

SKIPPED = [
    1,
    22,
]  # fmt: skip

x = 1; yy = 22
zz = 3; w = 44


def helpers():
    total = compute(1, 2)
    count_all = compute(10, 20)
    value = (1 - total) + (1 - count_all) * ((1 - total) - 2)
    other = (1 - count_all) + (1 - total) * ((1 - total) - 2)
    names = {
        "a": total,
        "bbb": count_all,
        "cc": value,
    }
    return value, other, names


def annotated(
    host: str,
    timeout: float = 1.5,
    *names: str,
) -> None:
    return None


CASES = [
    ("add", 1, 2, 3),
    ("subtract", 5, 3, 2),
    ("mul", 2, 3, 16),
    ("div", 8, 2, 4),
]
RETRIES = 5  # attempts
TIMEOUT_SECONDS = 30  # seconds
DELAY = 2  # seconds between
ATTEMPTS = 3  # tries


class Documented:
    first = 1
    second_name = 2
    third = 3
    fourth = 4
    """The docstring of second_name."""

    def method(self):
        return self.first


Operator = int
Rate = float
Limit = int
EvaluateContext = str
"""The docstring of EvaluateContext,
over lines."""
