import pytest

import _marlet


@pytest.fixture(scope="session")
def tok() -> _marlet.PythonLineTokenizer:
    return _marlet.PythonLineTokenizer()
