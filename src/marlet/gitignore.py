""".gitignore files, matched as pathspec's GitIgnoreSpec matches them.

Most .gitignore files hold only plain patterns (names, `*`, `?`, simple `[...]` classes,
slashes), and nothing negated with `!`: for those, the paths a file excludes are those that
any of its patterns matches, which is told here, by path segment. A pattern without a slash
(but at its end) matches any segment of the path; one with a slash matches its first segments.
Most segments are a name, or a name's start or end around one `*` (classes of a few plain
characters spelled out): those are told by comparing strings, and only the others by a
regular expression, compiled when first needed, as pathspec makes each pattern's. Anything
else is handed to pathspec itself, whose import alone costs a run several times what the rest
of a small run costs.
"""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    import re
    from typing import Callable

    import pathspec

    # Tells whether a name (a file's, or a folder's) is excluded.
    NameCheck = Callable[[str], bool]

# Characters of a plain character class besides the word characters.
_CLASS_EXTRA = ".-"
# A class holding more characters than this, or segments spelled out to more strings than
# this, are left to the regular expression.
_MOST_SPELLED = 16


def _class_end(glob: str, start: int) -> int:
    """The index just past the plain character class that opens at `glob[start]` ("[", then
    word characters, "." and "-"), or -1 when none does."""
    end = glob.find("]", start + 1)
    if end <= start + 1:
        return -1
    if all(c.isalnum() or c == "_" or c in _CLASS_EXTRA for c in glob[start + 1:end]):
        return end + 1
    return -1


def plain_segment(glob: str) -> bool:
    """Whether a segment of a pattern is one translated here: no escapes, no "**", and
    character classes of plain characters only."""
    i = 0
    while i < len(glob):
        c = glob[i]
        if c == "[":
            i = _class_end(glob, i)
            if i < 0:
                return False
            continue
        if c in "\\]" or (c == "*" and glob.startswith("*", i + 1)):
            return False
        i += 1
    return True


def _parts(glob: str) -> list[str]:
    """The segment's parts: "*", "?", a character class, or a run of other characters."""
    parts, i = [], 0
    while i < len(glob):
        c = glob[i]
        if c in "*?":
            parts.append(c)
            i += 1
        elif c == "[":
            end = _class_end(glob, i)
            parts.append(glob[i:end])
            i = end
        else:
            end = i
            while end < len(glob) and glob[end] not in "*?[":
                end += 1
            parts.append(glob[i:end])
            i = end
    return parts


def segment_regex(glob: str) -> str:
    """The regular expression of a plain segment, as pathspec makes it."""
    import re

    out = []
    for part in _parts(glob):
        if part == "*":
            out.append("[^/]*")
        elif part == "?":
            out.append("[^/]")
        elif part.startswith("["):
            out.append(part)
        else:
            out.append(re.escape(part))
    return "".join(out)


def spelled_out(glob: str) -> tuple[str, tuple[str, ...]] | None:
    """How a plain segment is told by comparing strings: ("name", names), ("end", endings)
    after a leading "*", or ("start", starts) before a trailing "*"; None when it takes its
    regular expression. Character classes without ranges are spelled out."""
    texts = [""]
    for part in _parts(glob):
        if part.startswith("[") and len(part) > 2:
            chars = part[1:-1]
            if "-" in chars or len(texts) * len(chars) > _MOST_SPELLED:
                return None
            texts = [text + c for text in texts for c in dict.fromkeys(chars)]
        else:
            texts = [text + part for text in texts]
    kinds = set()
    for text in texts:
        if "?" in text:
            return None
        stars = text.count("*")
        if stars == 0:
            kinds.add("name")
        elif stars == 1 and text.startswith("*"):
            kinds.add("end")
        elif stars == 1 and text.endswith("*"):
            kinds.add("start")
        else:
            return None
    if len(kinds) != 1:
        return None
    kind = kinds.pop()
    return kind, tuple(dict.fromkeys(text.strip("*") for text in texts))


class Segments:
    """Tells whether a name matches any of a set of segments: it is one of `names`, ends
    with one of `ends`, starts with one of `starts`, or matches one of the others
    (`others()`, None when there are none)."""

    def __init__(self, globs: list[str]) -> None:
        self.names: set[str] = set()
        ends: list[str] = []
        starts: list[str] = []
        self._others: list[str] = []
        for glob in globs:
            told = spelled_out(glob)
            if told is None:
                self._others.append(glob)
                continue
            kind, texts = told
            {"name": self.names.update, "end": ends.extend, "start": starts.extend}[kind](texts)
        self.ends, self.starts = tuple(ends), tuple(starts)
        self._regex: re.Pattern[str] | None = None
        self.empty = not (self.names or ends or starts or self._others)

    def __call__(self, name: str) -> bool:
        if name in self.names or (self.ends and name.endswith(self.ends)) \
                or (self.starts and name.startswith(self.starts)):
            return True
        others = self.others()
        return others is not None and others(name)

    def others(self) -> NameCheck | None:
        """What tells the segments that are not told by comparing strings."""
        if not self._others:
            return None
        if self._regex is None:
            import re

            self._regex = re.compile("|".join(f"(?:{segment_regex(g)})" for g in self._others))
        fullmatch = self._regex.fullmatch
        return lambda name: fullmatch(name) is not None

    @classmethod
    def merged(cls, all_of: list[Segments]) -> Segments:
        """The segments of all of `all_of`, as one."""
        merged = cls([])
        for each in all_of:
            merged.names |= each.names
            merged.ends += each.ends
            merged.starts += each.starts
            merged._others += each._others
        merged.empty = all(each.empty for each in all_of)
        return merged


class Pattern:
    """A plain pattern: its segments, whether it matches folders only (a trailing "/"), and
    whether it matches any segment of a path (no other slash) or its first ones."""

    __slots__ = ("anywhere", "folders_only", "segments")

    def __init__(self, segments: list[str], folders_only: bool, anywhere: bool) -> None:
        self.segments, self.folders_only, self.anywhere = segments, folders_only, anywhere


def plain_pattern(line: str) -> Pattern | str | None:
    """The pattern of a line of a .gitignore file if it is plain; "" for a blank or comment
    line; None when the line is not one translated here."""
    pattern = line.rstrip()
    if "\\" in line:
        return None
    if not pattern or pattern.startswith("#"):
        return ""
    if pattern.startswith("!") or pattern == "/":
        return None
    segments = pattern.split("/")
    folders_only = not segments[-1]
    if not segments[0]:
        del segments[0]  # anchored at the folder of the .gitignore
        anywhere = False
    else:
        anywhere = len(segments) == 1 or (len(segments) == 2 and not segments[1])
    if folders_only:
        segments.pop()
    if not segments or any(not s or s == "*" or not plain_segment(s) for s in segments):
        return None
    return Pattern(segments, folders_only, anywhere)


def plain_regex(line: str) -> str | None:
    """The regular expression that pathspec makes of a plain pattern (a blank or comment line
    gives ""), or None when the line is not one translated here."""
    pattern = plain_pattern(line)
    if not isinstance(pattern, Pattern):
        return pattern
    body = "/".join(segment_regex(s) for s in pattern.segments)
    return (("^(?:.+/)?" if pattern.anywhere else "^") + body
            + ("/" if pattern.folders_only else "(?:/|$)"))


class GitIgnore:
    """The patterns of one .gitignore file."""

    def __init__(self, lines: list[str]) -> None:
        patterns = [plain_pattern(line) for line in lines]
        self.fallback: pathspec.PathSpec | None = None
        self.patterns: list[Pattern] = []
        if None in patterns:
            import pathspec  # only for a file with patterns that are not plain

            self.fallback = pathspec.GitIgnoreSpec.from_lines(lines)
            return
        self.patterns = [p for p in patterns if isinstance(p, Pattern)]
        anywhere = [p for p in self.patterns if p.anywhere]
        # The patterns that match any segment: those that match files too, and all of them.
        self._files = Segments([p.segments[0] for p in anywhere if not p.folders_only])
        self._folders = Segments([p.segments[0] for p in anywhere])
        # The others, each with what tells each of its segments.
        self._anchored = [(p, [Segments([glob]) for glob in p.segments])
                          for p in self.patterns if not p.anywhere]
        self._checks: dict[str, tuple[Segments | NameCheck | None,
                                      Segments | NameCheck | None]] = {}

    def match_file(self, path: str) -> bool:
        """Whether the file excludes `path` ("/"-separated, relative to the file's folder, a
        folder's with a trailing "/")."""
        if self.fallback is not None:
            return self.fallback.match_file(path)
        is_folder = path.endswith("/")
        segments = (path[:-1] if is_folder else path).split("/")
        last = len(segments) - 1
        # A segment but the last is followed by "/", as is the last one of a folder.
        if any(self._folders(s) for s in segments[:last]) or (
                (self._folders if is_folder else self._files)(segments[last])):
            return True
        for pattern, told in self._anchored:
            count = len(told)
            if count > len(segments) or (pattern.folders_only and count == len(segments)
                                         and not is_folder):
                continue
            if all(check(segment) for check, segment in zip(told, segments)):
                return True
        return False

    def checks_in(self, folder: str) -> tuple[Segments | NameCheck | None,
                                              Segments | NameCheck | None]:
        """What tells whether the file excludes a file, and a folder, by its name, in the folder
        whose path relative to the file's folder is `folder` ("" for that folder itself, else
        "/"-separated with a trailing "/"); None where nothing can be excluded there. Holds for
        a folder that neither the file excludes nor any folder on the way to it, as a folder
        walk finds it: a pattern that matches one of those is no longer asked about."""
        known = self._checks.get(folder)
        if known is not None:
            return known
        if self.fallback is not None:
            match = self.fallback.match_file
            known = (lambda name: match(folder + name), lambda name: match(folder + name + "/"))
        else:
            # The anchored patterns that reach one segment below `folder`.
            above = folder.split("/")[:-1]
            reaching = [p for p, told in self._anchored if len(told) == len(above) + 1 and all(
                check(segment) for check, segment in zip(told, above))]
            files, folders = self._files, self._folders
            if reaching:
                files = Segments.merged([files, Segments(
                    [p.segments[-1] for p in reaching if not p.folders_only])])
                folders = Segments.merged([folders, Segments([p.segments[-1] for p in reaching])])
            known = (None if files.empty else files, None if folders.empty else folders)
        self._checks[folder] = known
        return known
