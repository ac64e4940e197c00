"""marlet: lines up runs of similar Python source lines into columns.

>>> import marlet
>>> print(marlet.format_str("x = 1\\nfoo = 22\\n"), end="")
x   = 1
foo = 22
"""

TYPE_CHECKING = False
if TYPE_CHECKING:
    from _marlet import PythonLineTokenizer

    from marlet.api import FormatError, format_str

__version__ = "0.1.0"
__all__ = ["FormatError", "PythonLineTokenizer", "__version__", "format_str"]


def __getattr__(name: str) -> object:
    # The extension and the API are loaded when first used, so that the command starts
    # quickly when the cache answers for every file; once loaded, a name is the module's own.
    if name == "PythonLineTokenizer":
        from _marlet import PythonLineTokenizer as value
    elif name in ("FormatError", "format_str"):
        from marlet import api

        value = getattr(api, name)
    else:
        raise AttributeError(f"module 'marlet' has no attribute {name!r}")
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted({*globals(), *__all__})
