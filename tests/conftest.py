import os

import pytest

import _marlet


@pytest.fixture(scope="session", autouse=True)
def cache_folder(tmp_path_factory):
    """The command's cache of formatted files goes to a folder of the test run's own, never
    the user's."""
    os.environ["MARLET_CACHE_DIR"] = str(tmp_path_factory.mktemp("marlet-cache"))
    return os.environ["MARLET_CACHE_DIR"]


@pytest.fixture(scope="session")
def tok() -> _marlet.PythonLineTokenizer:
    return _marlet.PythonLineTokenizer()
