"""The running interpreter's standard library as a test corpus.

Every file by default. With MARLET_STDLIB_EVERY=N in the environment, every Nth file only: CI
tests the whole library on the target interpreter and the newest one, and this fixed sample
on the interpreters between them."""

from __future__ import annotations

import os
import pathlib
import sysconfig

ROOT = pathlib.Path(sysconfig.get_paths()["stdlib"])
EVERY = max(1, int(os.environ.get("MARLET_STDLIB_EVERY", "1")))


def paths(every: int = 1) -> list[pathlib.Path]:
    """The library's Python files in a fixed order, every `every`th of the corpus."""
    files = [path for path in sorted(ROOT.rglob("*.py")) if "site-packages" not in path.parts]
    return files[:: every * EVERY]


def least(count: int) -> int:
    """The smallest number of files a test over the whole library may see, for the sample."""
    return count // EVERY
