""".gitignore files, matched as pathspec's GitIgnoreSpec matches them.

Most .gitignore files hold only plain patterns (names, `*`, `?`, simple `[...]` classes,
slashes), and nothing negated with `!`: for those, the paths a file excludes are those that
any of its patterns matches, and one regular expression made here, as pathspec makes each
pattern's, matches them all at once. Anything else is handed to pathspec itself, whose import
alone costs a run several times what the rest of a small run costs.
"""

from __future__ import annotations

import re

TYPE_CHECKING = False
if TYPE_CHECKING:
    import pathspec

# A segment of a pattern that is translated here: no escapes, no "**", and character
# classes of plain characters only.
_PLAIN_SEGMENT = re.compile(r"(?:[^\\\[\]*?]|\*(?!\*)|\?|\[[\w.-]+\])*")
_GLOB_PART = re.compile(r"\*|\?|\[[\w.-]+\]|[^*?\[]+")


def _segment(glob: str) -> str:
    out = []
    for part in _GLOB_PART.findall(glob):
        if part == "*":
            out.append("[^/]*")
        elif part == "?":
            out.append("[^/]")
        elif part.startswith("["):
            out.append(part)
        else:
            out.append(re.escape(part))
    return "".join(out)


# What a pattern without a slash but at its end starts with: it matches in any folder.
ANY_FOLDER = "^(?:.+/)?"


def plain_regex(line: str) -> str | None:
    """The regular expression that pathspec makes of a plain pattern (a blank or comment line
    gives ""), or None when the line is not one translated here."""
    pattern = line.rstrip()
    if "\\" in line:
        return None
    if not pattern or pattern.startswith("#"):
        return ""
    if pattern.startswith("!") or pattern == "/":
        return None
    segments = pattern.split("/")
    is_dir = not segments[-1]
    if not segments[0]:
        del segments[0]  # anchored at the folder of the .gitignore
        leading = False
    else:
        leading = len(segments) == 1 or (len(segments) == 2 and not segments[1])
    if is_dir:
        segments.pop()
    if not segments or any(not s or s == "*" or not _PLAIN_SEGMENT.fullmatch(s)
                           for s in segments):
        return None
    body = "/".join(_segment(s) for s in segments)
    return (ANY_FOLDER if leading else "^") + body + ("/" if is_dir else "(?:/|$)")


class GitIgnore:
    """The patterns of one .gitignore file."""

    def __init__(self, lines: list[str]) -> None:
        regexes = [plain_regex(line) for line in lines]
        self.fallback: pathspec.PathSpec | None = None
        self.regex: re.Pattern[str] | None = None
        if None in regexes:
            import pathspec  # only for a file with patterns that are not plain

            self.fallback = pathspec.GitIgnoreSpec.from_lines(lines)
        else:
            # One alternation for the patterns that match in any folder, whose common start
            # is tried once, and one for those anchored at the .gitignore's folder.
            anywhere = [r[len(ANY_FOLDER):] for r in regexes if r and r.startswith(ANY_FOLDER)]
            anchored = [r[1:] for r in regexes if r and not r.startswith(ANY_FOLDER)]
            parts = [f"{start}(?:{'|'.join(bodies)})" for start, bodies in (
                (ANY_FOLDER, anywhere), ("^", anchored)) if bodies]
            self.regex = re.compile("|".join(parts) if parts else r"(?!)")

    def match_file(self, path: str) -> bool:
        """Whether the file excludes `path` ("/"-separated, relative to the file's folder, a
        folder's with a trailing "/")."""
        if self.regex is not None:
            return self.regex.search(path) is not None
        assert self.fallback is not None
        return self.fallback.match_file(path)
