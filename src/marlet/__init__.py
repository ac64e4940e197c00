"""marlet: lines up runs of similar Python source lines into columns."""

from _marlet import PythonLineTokenizer

__version__ = "0.1.0"
__all__ = ["PythonLineTokenizer", "__version__"]
