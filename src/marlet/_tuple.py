"""Named tuples written as classes, without the typing module.

`class Point(NamedTuple):` with annotated fields (defaults allowed), methods and properties
gives what `typing.NamedTuple` gives: a tuple subclass with a field accessor for each field,
`_fields`, `_field_defaults`, `_make`, `_replace`, `_asdict`, a repr and pickling, and the
class's own members. Type checkers are shown `typing.NamedTuple` itself (see the modules that
import this one). The typing module costs the command's start more than the rest of marlet's
modules; its NamedTuple compiles each field's annotation, which under postponed annotations
sets up every node type of the parser, and `collections.namedtuple` compiles the source of a
constructor for each class: here the class is put together from functions written below.
"""

from operator import itemgetter

try:
    from _collections import _tuplegetter
except ImportError:  # another interpreter: a property does the same
    def _tuplegetter(index: int, doc: str) -> property:  # type: ignore[misc]
        return property(itemgetter(index), doc=doc)

# Members that the class statement makes and that are made here.
_OWN = frozenset({"__module__", "__qualname__", "__annotations__", "__dict__", "__weakref__",
                  "__slots__"})
_tuple_new = tuple.__new__


def _constructor(name: str, fields: tuple, defaults: dict):  # type: ignore[no-untyped-def]
    count = len(fields)

    def __new__(cls, *args, **kwargs):  # type: ignore[no-untyped-def]
        if kwargs or len(args) != count:
            if len(args) > count:
                raise TypeError(f"{name}() takes {count} positional arguments but "
                                f"{len(args)} were given")
            values = list(args)
            for field in fields[len(args):]:
                if field in kwargs:
                    values.append(kwargs.pop(field))
                elif field in defaults:
                    values.append(defaults[field])
                else:
                    raise TypeError(f"{name}() missing required argument: {field!r}")
            if kwargs:
                unexpected = next(iter(kwargs))
                if unexpected in fields:
                    raise TypeError(f"{name}() got multiple values for argument "
                                    f"{unexpected!r}")
                raise TypeError(f"{name}() got an unexpected keyword argument {unexpected!r}")
            args = tuple(values)
        return _tuple_new(cls, args)

    return __new__


def _make(cls, iterable):  # type: ignore[no-untyped-def]
    result = _tuple_new(cls, iterable)
    if len(result) != len(cls._fields):
        raise TypeError(f"Expected {len(cls._fields)} arguments, got {len(result)}")
    return result


def _replace(self, **kwargs):  # type: ignore[no-untyped-def]
    result = self._make(map(kwargs.pop, self._fields, self))
    if kwargs:
        raise ValueError(f"Got unexpected field names: {list(kwargs)!r}")
    return result


def _asdict(self):  # type: ignore[no-untyped-def]
    return dict(zip(self._fields, self))


def __repr__(self):  # type: ignore[no-untyped-def]
    inner = ", ".join(f"{field}={value!r}" for field, value in zip(self._fields, self))
    return f"{type(self).__name__}({inner})"


def __getnewargs__(self):  # type: ignore[no-untyped-def]
    return tuple(self)


class _Maker(type):
    def __new__(mcls, name: str, bases: tuple, namespace: dict):  # type: ignore[misc]
        if not bases:  # NamedTuple itself
            return super().__new__(mcls, name, bases, namespace)
        annotations = namespace.get("__annotations__", {})
        fields = tuple(annotations)
        defaults = {}
        for field in fields:
            if field in namespace:
                defaults[field] = namespace[field]
            elif defaults:
                raise TypeError(f"{name}: field {field!r} without a default follows one with "
                                f"a default")
        members = {
            "__slots__": (), "__doc__": namespace.get("__doc__"),
            "__module__": namespace.get("__module__"),
            "__qualname__": namespace.get("__qualname__", name),
            "__annotations__": dict(annotations), "__match_args__": fields,
            "_fields": fields, "_field_defaults": defaults,
            "__new__": _constructor(name, fields, defaults), "_make": classmethod(_make),
            "_replace": _replace, "_asdict": _asdict, "__repr__": __repr__,
            "__getnewargs__": __getnewargs__,
        }
        for index, field in enumerate(fields):
            members[field] = _tuplegetter(index, f"Alias for field number {index}")
        for key, value in namespace.items():
            if key not in _OWN and key not in fields and key != "__doc__":
                members[key] = value
        return type(name, (tuple,), members)


class NamedTuple(metaclass=_Maker):
    """The base to write a named tuple as a class."""
