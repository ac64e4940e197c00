"""Named tuples written as classes, without the typing module.

`class Point(NamedTuple):` with annotated fields (defaults allowed), methods and properties
gives what `typing.NamedTuple` gives: a `collections.namedtuple` with the class's members. Type
checkers are shown `typing.NamedTuple` itself (see the modules that import this one). The
typing module costs the command's start more than the rest of marlet's modules, and its
NamedTuple compiles each field's annotation, which under postponed annotations sets up every
node type of the parser.
"""

from collections import namedtuple

# Members that the class statement makes and that namedtuple() makes itself.
_OWN = frozenset({"__module__", "__qualname__", "__annotations__", "__dict__", "__weakref__",
                  "__slots__"})


class _Maker(type):
    def __new__(mcls, name: str, bases: tuple, namespace: dict):  # type: ignore[misc]
        if not bases:  # NamedTuple itself
            return super().__new__(mcls, name, bases, namespace)
        fields = list(namespace.get("__annotations__", {}))
        defaults = []
        for field in fields:
            if field in namespace:
                defaults.append(namespace[field])
            elif defaults:
                raise TypeError(f"{name}: field {field!r} without a default follows one with "
                                f"a default")
        made = namedtuple(name, fields, defaults=defaults,  # type: ignore[misc]
                          module=namespace.get("__module__"))
        for key, value in namespace.items():
            if key not in _OWN and key not in fields:
                setattr(made, key, value)
        made.__qualname__ = namespace.get("__qualname__", name)
        made.__annotations__ = dict(namespace.get("__annotations__", {}))
        return made


class NamedTuple(metaclass=_Maker):
    """The base to write a named tuple as a class."""
