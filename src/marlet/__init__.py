"""marlet: lines up runs of similar Python source lines into columns.

>>> import marlet
>>> print(marlet.format_str("x = 1\\nfoo = 22\\n"), end="")
x   = 1
foo = 22
"""

from _marlet import PythonLineTokenizer

from marlet.api import FormatError, format_str

__version__ = "0.1.0"
__all__ = ["FormatError", "PythonLineTokenizer", "__version__", "format_str"]
