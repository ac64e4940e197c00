""".gitignore patterns: those translated by marlet itself match exactly what pathspec's
GitIgnoreSpec matches, and the others are left to pathspec."""

from __future__ import annotations

import pathspec
import pytest

from marlet.gitignore import GitIgnore

# The paths as the folder walk asks about them: relative to the .gitignore's folder, folders
# with a trailing "/".
PATHS = ["x.py", "x.pyc", "a/x.pyc", "x.pyo", "x.pyx", "__pycache__/", "a/__pycache__/",
         "__pycache__", "build/", "a/build/", "build", "a/build", "pkg.egg-info/", "a/b",
         "a/b/", "a/b.py", "x/a/b", "x/a/b.py", "skip.py", "a/skip.py", "local_.py",
         "local_x.py", "a/local_y.py", "q.py", "qq.py", "xay/", "xy/", "top", "top/", "a/top",
         "Mod.py", "mod.py", "éa.py", "a.py", "d.py", "sub/x.py", "sub/y/x.py", "x/sub/x.py",
         "docs/_build/", "a/docs/_build/", "  spaced", "trail", "generated/", "a/generated/"]

# Plain patterns, each with what it should be held to besides pathspec's verdict: the paths
# it excludes among PATHS.
PLAIN = [
    ("__pycache__/", {"__pycache__/", "a/__pycache__/"}),
    ("*.py[cod]", {"x.pyc", "a/x.pyc", "x.pyo"}),
    ("*.egg-info/", {"pkg.egg-info/"}),
    ("build/", {"build/", "a/build/"}),
    ("/generated/", {"generated/"}),
    ("docs/_build/", {"docs/_build/"}),
    ("a/b", {"a/b", "a/b/"}),
    ("/top", {"top", "top/"}),
    ("skip.py", {"skip.py", "a/skip.py"}),
    ("local_*.py", {"local_.py", "local_x.py", "a/local_y.py"}),
    ("?.py", {"x.py", "q.py", "a.py", "d.py", "a/b.py", "x/a/b.py", "sub/x.py", "sub/y/x.py",
              "x/sub/x.py"}),
    ("x?y/", {"xay/"}),
    ("Mod.py", {"Mod.py"}),
    ("é*.py", {"éa.py"}),
    ("[a-c].py", {"a.py", "a/b.py", "x/a/b.py"}),
    ("sub/*.py", {"sub/x.py"}),
    ("  spaced", {"  spaced"}),
    ("trail   ", {"trail"}),
    ("# a comment", set()),
    ("", set()),
]

# Patterns left to pathspec: negations, escapes, "**", a whole-segment "*", odd classes.
OTHERS = ["!keep.py", "\\#x", "**/x", "a/**", "*", "*/", "a/*/b", "[!a].py", "foo[", "a//b", "/"]


@pytest.mark.parametrize("line, excluded", PLAIN)
def test_a_plain_pattern_matches_as_pathspec_does(line, excluded):
    ours, theirs = GitIgnore([line]), pathspec.GitIgnoreSpec.from_lines([line])
    assert ours.fallback is None  # translated here
    assert {path for path in PATHS if ours.match_file(path)} == excluded
    assert {path for path in PATHS if theirs.match_file(path)} == excluded


@pytest.mark.parametrize("line", OTHERS)
def test_other_patterns_go_to_pathspec(line):
    lines = ["build/", line, "*.pyc"]
    ours, theirs = GitIgnore(lines), pathspec.GitIgnoreSpec.from_lines(lines)
    assert ours.fallback is not None
    assert [ours.match_file(path) for path in PATHS] == [theirs.match_file(p) for p in PATHS]


def test_a_whole_file_of_plain_patterns_is_one_match():
    lines = [line for line, _ in PLAIN]
    ours, theirs = GitIgnore(lines), pathspec.GitIgnoreSpec.from_lines(lines)
    assert ours.fallback is None
    assert [ours.match_file(path) for path in PATHS] == [theirs.match_file(p) for p in PATHS]
    assert not any(GitIgnore(["# nothing", ""]).match_file(path) for path in PATHS)
