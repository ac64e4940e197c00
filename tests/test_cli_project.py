"""The command in a real project: links, owners, ignore files, standard input with a file name,
line ranges and notebooks."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

from helpers import ALIGNED, OFF, ON, UNALIGNED, run_marlet

from marlet import cli, files


def write(path: Path, text: str = UNALIGNED) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


# --- what belongs to the file -------------------------------------------------------------

@pytest.mark.parametrize("named", [True, False])
def test_a_symlink_is_written_through(tmp_path, named):
    target = write(tmp_path / "real" / "target.py")
    link = tmp_path / "proj" / "link.py"
    link.parent.mkdir()
    link.symlink_to(os.path.relpath(target, link.parent))
    assert run_marlet("-W", "1", link if named else tmp_path).returncode == 0
    assert link.is_symlink() and target.read_text() == ALIGNED


def test_a_file_found_under_two_names_is_formatted_once(tmp_path):
    target = write(tmp_path / "target.py")
    (tmp_path / "link.py").symlink_to(target)
    os.link(target, tmp_path / "hard.py")
    out = run_marlet("-v", "-W", "2", tmp_path)
    assert out.returncode == 0 and target.read_text() == ALIGNED
    assert out.stderr.count("under another name") == 2
    assert "1 file reformatted" in out.stderr


def test_a_found_symlink_to_outside_the_folders_is_skipped(tmp_path):
    target = write(tmp_path / "real" / "target.py")
    (tmp_path / "proj").mkdir()
    (tmp_path / "proj" / "link.py").symlink_to(target)
    out = run_marlet("-v", "-W", "1", tmp_path / "proj")
    assert "points outside" in out.stderr
    assert target.read_text() == UNALIGNED


def test_a_hard_linked_file_keeps_its_inode(tmp_path):
    path = write(tmp_path / "proj" / "h.py")
    other = tmp_path / "real" / "hard.py"
    other.parent.mkdir()
    os.link(path, other)
    inode = path.stat().st_ino
    assert run_marlet(path).returncode == 0
    assert path.stat().st_ino == inode and other.read_text() == ALIGNED
    assert sorted(p.name for p in path.parent.iterdir()) == ["h.py"]  # no copy left behind


def test_a_failed_in_place_write_puts_the_old_contents_back(tmp_path, monkeypatch, capsys):
    path = write(tmp_path / "h.py")
    os.link(path, tmp_path / "other.py")
    real = files._overwrite
    calls = []

    def half_write(target, data):
        calls.append(data)
        if len(calls) == 1:  # the new contents: written in part, then the disk is full
            with open(target, "r+b") as f:
                f.write(data[:3])
                f.truncate()
            raise OSError(28, "No space left on device")
        real(target, data)

    monkeypatch.setattr(files, "_overwrite", half_write)
    assert cli.main(["-W", "1", str(path)]) == 123
    assert "No space left on device" in capsys.readouterr().err
    assert path.read_text() == UNALIGNED
    assert sorted(p.name for p in tmp_path.iterdir()) == ["h.py", "other.py"]


@pytest.mark.skipif(os.geteuid() != 0, reason="only root may give a file away")
def test_owner_and_group_are_kept(tmp_path):
    path = write(tmp_path / "h.py")
    os.chown(path, 1000, 1000)
    assert run_marlet(path).returncode == 0
    info = path.stat()
    assert (info.st_uid, info.st_gid) == (1000, 1000) and path.read_text() == ALIGNED


# --- ignore files and excludes ------------------------------------------------------------

@pytest.fixture
def project(tmp_path):
    (tmp_path / ".git").mkdir()
    (tmp_path / ".gitignore").write_text("generated/\nskip.py\n")
    write(tmp_path / "generated" / "g.py")
    write(tmp_path / "pkg" / "skip.py")
    write(tmp_path / "pkg" / "keep.py")
    write(tmp_path / "pkg" / "sub" / ".gitignore", "local_*.py\n")
    write(tmp_path / "pkg" / "sub" / "local_x.py")
    write(tmp_path / "pkg" / "sub" / "other.py")
    return tmp_path


def texts(root: Path) -> dict[str, str]:
    return {p.relative_to(root).as_posix(): p.read_text() for p in sorted(root.rglob("*.py"))
            if ".git" not in p.parts}


def test_gitignore_excludes_what_is_found(project):
    assert run_marlet("-W", "1", ".", cwd=project).returncode == 0
    assert texts(project) == {"generated/g.py": UNALIGNED, "pkg/keep.py": ALIGNED,
                              "pkg/skip.py": UNALIGNED, "pkg/sub/local_x.py": UNALIGNED,
                              "pkg/sub/other.py": ALIGNED}


def test_a_named_file_is_formatted_unless_force_excluded(project):
    skip = project / "pkg" / "skip.py"
    assert run_marlet("--force-exclude", skip, cwd=project).returncode == 0
    assert skip.read_text() == UNALIGNED
    assert run_marlet("--force-exclude", "/keep", skip, project / "pkg" / "keep.py",
                      cwd=project).returncode == 0
    assert skip.read_text() == UNALIGNED and (project / "pkg" / "keep.py").read_text() == UNALIGNED
    assert run_marlet(skip, cwd=project).returncode == 0
    assert skip.read_text() == ALIGNED


HOOKS = Path(__file__).resolve().parent.parent / ".pre-commit-hooks.yaml"


@pytest.mark.parametrize("args", [[], ["--add-fmt-tag"], ["-v", "--check"]])
def test_the_pre_commit_hook_applies_every_exclusion_to_the_files_it_is_given(tmp_path, args):
    import shlex

    import yaml

    hooks = {hook["id"]: hook for hook in yaml.safe_load(HOOKS.read_text())}
    # As Black's and Ruff's hooks: one process at a time, exclusions applied to named files.
    for hook in hooks.values():
        assert (hook["language"], hook["require_serial"]) == ("python", True)
        assert hook["types_or"] == ["python", "pyi", "jupyter"]
        assert shlex.split(hook["entry"])[:2] == ["marlet", "--force-exclude"]
    entry = shlex.split(hooks["marlet"]["entry"])
    project = tmp_path / "project"
    (project / ".git").mkdir(parents=True)
    write(project / "pyproject.toml", "[tool.marlet]\nexclude = '/migrations/'\n")
    write(project / ".gitignore", "generated/\n")
    source = "x = 1\nfooo = 22\nyy = 3\nzzz = 4\n"  # pays for its fences: lined up under them too
    staged = ["migrations/m0001.py", "generated/g.py", "pkg/a.py", "scripts/tool"]
    for name in staged:
        write(project / name, ("#!/usr/bin/env python3\n" if "." not in name else "") + source)
    # pre-commit runs the entry, then the hook's args, then the names of the staged files.
    result = run_marlet(*entry[1:], *args, *staged, cwd=project)
    assert result.returncode == (1 if "--check" in args else 0), result.stderr
    changed = {name for name in staged if source not in (project / name).read_text()}
    assert changed == (set() if "--check" in args else {"pkg/a.py", "scripts/tool"})
    if "-v" in args:
        assert "migrations/m0001.py ignored: matches --exclude" in result.stderr
        assert "generated/g.py ignored: matches a .gitignore file" in result.stderr
        assert "would reformat scripts/tool" in result.stderr


def test_excluded_standard_input_passes_through(project):
    data = b"x = 1\nfoo  =  22   \n"
    out = run_marlet("--stdin-filename", "generated/g.py", "--force-exclude", "-", cwd=project,
                     stdin=data)
    assert out.returncode == 0 and out.stdout == data


@pytest.mark.parametrize(
    "args, formatted",
    [
        (["--extend-exclude", "/pkg/sub/"], {"pkg/keep.py"}),
        (["--exclude", "keep"], {"pkg/sub/other.py"}),
        (["--include", r"other\.py$"], {"pkg/sub/other.py"}),
    ],
)
def test_include_and_exclude_patterns(project, args, formatted):
    assert run_marlet("-W", "1", *args, ".", cwd=project).returncode == 0
    assert {name for name, text in texts(project).items() if text == ALIGNED} == formatted


def test_pattern_settings_come_from_pyproject(project):
    (project / "pyproject.toml").write_text('[tool.marlet]\nextend-exclude = "/pkg/sub/"\n')
    assert run_marlet("-W", "1", ".", cwd=project).returncode == 0
    assert texts(project)["pkg/sub/other.py"] == UNALIGNED
    (project / "pyproject.toml").write_text('[tool.marlet]\ninclude = "["\n')
    assert run_marlet(".", cwd=project).returncode == 2


def test_stdin_filename_names_the_file_and_finds_its_settings(tmp_path):
    write(tmp_path / "pyproject.toml", "[tool.marlet]\nadd-fmt-tag = true\n")
    fenced = b"x = 1\nfoob = 22\nyy = 3\nzzz = 4\n"  # a run that pays for its fences
    out = run_marlet("--stdin-filename", "src/a.py", "--check", "-", cwd=tmp_path, stdin=fenced)
    assert out.returncode == 1 and "src/a.py" in out.stderr
    out = run_marlet("--stdin-filename", "src/a.py", cwd=tmp_path, stdin=fenced)
    assert "fmt: off" in out.stdout.decode()
    out = run_marlet("--stdin-filename", "src/a.py", cwd=tmp_path, stdin=b"def f(:\n")
    assert out.returncode == 123 and "cannot format src/a.py" in out.stderr


# --- line ranges --------------------------------------------------------------------------

TWO_RUNS = "a = 1\nbbb = 2\n\nc = 3\nddd = 4   \nif x: y\n"


@pytest.mark.parametrize(
    "layout, ranges, expected",
    [
        ("tokens", ["1-1"], "a   = 1\nbbb = 2\n\nc = 3\nddd = 4   \nif x: y\n"),
        ("tokens", ["4-5"], "a = 1\nbbb = 2\n\nc   = 3\nddd = 4\nif x: y\n"),
        ("tokens", ["1-2", "5-5"], "a   = 1\nbbb = 2\n\nc   = 3\nddd = 4\nif x: y\n"),
        ("tokens", ["3-3"], TWO_RUNS),
        ("tokens", ["40-50"], TWO_RUNS),
        # The anchors layout keeps every other byte, trailing white space too.
        ("anchors", ["4-5"], "a = 1\nbbb = 2\n\nc   = 3\nddd = 4   \nif x: y\n"),
        ("anchors", ["3-3"], TWO_RUNS),
    ],
)
def test_line_ranges_align_only_the_runs_they_touch(tmp_path, layout, ranges, expected):
    path = write(tmp_path / "a.py", TWO_RUNS)
    args = [arg for r in ranges for arg in ("--line-ranges", r)]
    assert run_marlet("--layout", layout, *args, path).returncode == 0
    assert path.read_text() == expected


@pytest.mark.parametrize("layout, expected", [
    ("tokens", f"a = 1\nbbb = 2\n\n{OFF}\nc    = 3\ndddd = 4\nee   = 5\nf    = 6\n{ON}\nif x: y\n"),
    ("anchors",
     f"a = 1\nbbb = 2\n\n{OFF}\nc    = 3\ndddd = 4   \nee   = 5\nf    = 6\n{ON}\nif x: y\n"),
])
def test_line_ranges_with_fences_settle(tmp_path, layout, expected):
    # The second run pads three lines: enough to be fenced.
    path = write(tmp_path / "a.py", TWO_RUNS.replace("ddd = 4   ", "dddd = 4   \nee = 5\nf = 6"))
    fenced = ["--layout", layout, "--add-fmt-tag"]
    assert run_marlet(*fenced, "--line-ranges", "4-5", path).returncode == 0
    assert path.read_text() == expected
    assert run_marlet(*fenced, "--check", "--line-ranges", "4-8", path).returncode == 0


@pytest.mark.parametrize("bad", ["0-2", "5-3", "x", "3"])
def test_bad_line_ranges_are_usage_errors(tmp_path, bad):
    assert run_marlet("--line-ranges", bad, write(tmp_path / "a.py")).returncode == 2


def test_line_ranges_need_one_source(tmp_path):
    assert run_marlet("--line-ranges", "1-2", write(tmp_path / "a.py"),
                      write(tmp_path / "b.py")).returncode == 2


# --- changed lines since a git revision -----------------------------------------------------

def git(repo: Path, *args: str) -> str:
    done = subprocess.run(["git", "-C", str(repo), *args], capture_output=True, text=True,
                          check=True, env={**os.environ, "GIT_AUTHOR_NAME": "t",
                                           "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
                                           "GIT_COMMITTER_EMAIL": "t@t"})
    return done.stdout


THREE_RUNS = "a = 1\nbbb = 2\n\n\nc = 3\nddd = 4\n\n\ne = 5\nfff = 6\ngg = 7\n"
FIRST, SECOND, THIRD = ("a   = 1\nbbb = 2\n", "c   = 3\nddd = 4\n",
                        "e   = 5\nfff = 6\ngg  = 7\n")


@pytest.fixture
def repo(tmp_path):
    """A git work tree with one commit of unaligned files: a.py (three runs), b.py, a
    notebook and an excluded vendor/v.py."""
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q", "-b", "main")
    write(repo / "pyproject.toml", "[tool.marlet]\nexclude = '/vendor/'\n")
    write(repo / ".gitignore", "scratch/\n")
    write(repo / "a.py", THREE_RUNS)
    write(repo / "b.py")
    write(repo / "vendor/v.py")
    (repo / "n.ipynb").write_text(json.dumps(notebook(code(UNALIGNED))))
    git(repo, "add", ".")
    git(repo, "commit", "-q", "-m", "one")
    return repo


def edit(path: Path, old: str, new: str) -> None:
    path.write_text(path.read_text().replace(old, new, 1))


# What is done to the work tree after the commit, and what `marlet --since HEAD` makes of a.py.
@pytest.mark.parametrize("change, expected", [
    # A line of the second run rewritten: that run is aligned, the others are left.
    (lambda repo: edit(repo / "a.py", "ddd = 4", "ddd = 44"),
     "a = 1\nbbb = 2\n\n\nc   = 3\nddd = 44\n\n\ne = 5\nfff = 6\ngg = 7\n"),
    # A line added to the first run, staged: the same.
    (lambda repo: (edit(repo / "a.py", "bbb = 2\n", "bbb = 2\nhh = 8\n"),
                   git(repo, "add", "a.py")),
     "a   = 1\nbbb = 2\nhh  = 8\n\n\nc = 3\nddd = 4\n\n\ne = 5\nfff = 6\ngg = 7\n"),
    # A line taken out of the third run: the run around the gap changed.
    (lambda repo: edit(repo / "a.py", "fff = 6\n", ""),
     "a = 1\nbbb = 2\n\n\nc = 3\nddd = 4\n\n\ne  = 5\ngg = 7\n"),
    # Blank lines added between runs touch none of them.
    (lambda repo: edit(repo / "a.py", "\n\nc", "\n\n\nc"),
     "a = 1\nbbb = 2\n\n\n\nc = 3\nddd = 4\n\n\ne = 5\nfff = 6\ngg = 7\n"),
    # Renamed (and changed): the lines that changed under the new name.
    (lambda repo: (git(repo, "mv", "a.py", "moved.py"),
                   edit(repo / "moved.py", "ddd = 4", "ddd = 44"),
                   write(repo / "a.py", THREE_RUNS)),
     f"{FIRST}\n\n{SECOND}\n\n{THIRD}"),
])
def test_since_aligns_only_the_runs_that_touch_changed_lines(repo, change, expected):
    change(repo)
    result = run_marlet("-v", "--since", "HEAD", cwd=repo)
    assert result.returncode == 0, result.stderr
    if (repo / "moved.py").exists():  # a.py is new, untracked: every line of it changed
        assert (repo / "moved.py").read_text() == (
            "a = 1\nbbb = 2\n\n\nc   = 3\nddd = 44\n\n\ne = 5\nfff = 6\ngg = 7\n")
    assert (repo / "a.py").read_text() == expected
    # Unchanged files, excluded ones and notebooks are left; -v says why.
    assert (repo / "b.py").read_text() == UNALIGNED
    assert "b.py ignored: unchanged since HEAD" in result.stderr
    edit(repo / "vendor/v.py", "foo", "fooo")
    edit(repo / "n.ipynb", "foo", "fooo")
    result = run_marlet("-v", "--since", "HEAD", ".", cwd=repo)
    assert "vendor ignored: matches --exclude" in result.stderr, result.stderr
    assert "n.ipynb ignored: a notebook is formatted whole" in result.stderr
    assert "fooo = 22" in (repo / "vendor/v.py").read_text()


def test_since_takes_new_files_in_whole_and_follows_revisions(repo):
    write(repo / "dé j/à b.py")  # a name that git quotes in its patches
    git(repo, "add", ".")
    git(repo, "commit", "-q", "-m", "quoted")
    edit(repo / "dé j/à b.py", "foo", "fooo")
    write(repo / "new.py")  # untracked: new in every line
    write(repo / "scratch/s.py")  # ignored by git: not part of the change
    edit(repo / "a.py", "ddd = 4", "ddd = 44")
    git(repo, "checkout", "-q", "-b", "topic")
    git(repo, "add", "a.py")
    git(repo, "commit", "-q", "-m", "two")
    edit(repo / "b.py", "foo", "fooo")
    # HEAD: what is not committed; main... (the merge base) and HEAD~1: a.py too.
    uncommitted = {"b.py", "new.py", "dé j/à b.py"}
    for since, changed in (("HEAD", uncommitted), ("main...", {"a.py", *uncommitted}),
                           ("HEAD~1", {"a.py", *uncommitted})):
        result = run_marlet("--check", "--since", since, cwd=repo)
        assert result.returncode == 1, result.stderr
        said = {line[len("would reformat "):] for line in result.stderr.splitlines()
                if line.startswith("would reformat")}
        assert said == changed, since
    assert run_marlet("--since", "HEAD", "new.py", cwd=repo).returncode == 0
    assert (repo / "new.py").read_text() == ALIGNED
    assert (repo / "scratch/s.py").read_text() == UNALIGNED
    assert (repo / "b.py").read_text() == UNALIGNED.replace("foo", "fooo")


def test_since_fences_and_checks_as_a_whole_run(repo):
    # A fenced run pads three lines or more: the edited one does.
    edit(repo / "a.py", "ddd = 4", "dddd = 44\ncc = 5\nh = 8")
    diff = run_marlet("--diff", "--add-fmt-tag", "--since", "HEAD", cwd=repo)
    assert diff.returncode == 0 and diff.stdout.decode().count("@@ ") == 1
    assert run_marlet("--add-fmt-tag", "--since", "HEAD", cwd=repo).returncode == 0
    assert (repo / "a.py").read_text() == (
        f"a = 1\nbbb = 2\n\n\n{OFF}\nc    = 3\ndddd = 44\ncc   = 5\nh    = 8\n{ON}\n\n\n"
        "e = 5\nfff = 6\ngg = 7\n")
    assert run_marlet("--check", "--add-fmt-tag", "--since", "HEAD", cwd=repo).returncode == 0
    edit(repo / "a.py", "dddd = 44", "dddd = = 44")  # tokenizes, does not parse
    assert run_marlet("--check", "--ast-check", "--since", "HEAD", cwd=repo).returncode == 123


@pytest.mark.parametrize("args, where, message", [
    (["--since", "HEAD"], "outside",
     "error: --since needs a git work tree, and {folder} is not in one"),
    (["--since", "nope"], "repo",
     "error: --since: 'nope' is not a revision of the work tree at {folder}"),
    (["--since", "nope..."], "repo",
     "error: --since: 'nope...' is not a revision of the work tree at {folder}"),
    (["--since", "HEAD", "--line-ranges", "1-2", "a.py"], "repo",
     "marlet: error: --since and --line-ranges cannot be used together"),
    (["--since", "HEAD", "-"], "repo",
     "marlet: error: --since takes files and folders, not standard input"),
])
def test_since_errors_are_one_line_and_exit_two(repo, tmp_path, args, where, message):
    folder = repo if where == "repo" else tmp_path / "outside"
    write(folder / "a.py")
    result = run_marlet(*args, cwd=folder)
    assert result.returncode == 2
    assert result.stderr.splitlines()[-1] == message.format(folder=folder.resolve())
    assert "Traceback" not in result.stderr and (folder / "a.py").read_text() == UNALIGNED


# --- notebooks ----------------------------------------------------------------------------

def notebook(*cells) -> dict:
    return {"cells": list(cells), "metadata": {"kernelspec": {"name": "python3"}},
            "nbformat": 4, "nbformat_minor": 5}


def code(source: str) -> dict:
    return {"cell_type": "code", "execution_count": None, "id": "c" + str(len(source)),
            "metadata": {}, "outputs": [], "source": source.splitlines(keepends=True)}


def test_a_notebook_round_trips(tmp_path):
    markdown = {"cell_type": "markdown", "id": "m", "metadata": {},
                "source": ["x = 1\n", "foo = 22 — ü"]}
    magic = code("%timeit x = 1\nfoo = 22")
    nb = notebook(code("x = 1\nfoo = 22"), markdown, magic, code("a = 1\nbbb = 2\n"))
    text = json.dumps(nb, indent=1, ensure_ascii=False) + "\n"
    path = tmp_path / "n.ipynb"
    path.write_text(text, encoding="utf-8")
    assert run_marlet("-W", "1", tmp_path).returncode == 0
    after = json.loads(path.read_text(encoding="utf-8"))
    assert after["cells"][0]["source"] == ["x   = 1\n", "foo = 22"]
    assert after["cells"][1:3] == [markdown, magic]
    assert after["cells"][3]["source"] == ["a   = 1\n", "bbb = 2\n"]
    expected = nb
    expected["cells"][0]["source"] = ["x   = 1\n", "foo = 22"]
    expected["cells"][3]["source"] = ["a   = 1\n", "bbb = 2\n"]
    assert path.read_text(encoding="utf-8") == json.dumps(expected, indent=1,
                                                          ensure_ascii=False) + "\n"
    # Formatted, it is left byte for byte.
    before = path.read_bytes()
    assert run_marlet("--check", path).returncode == 0 and path.read_bytes() == before


def test_a_notebook_whose_layout_cannot_be_kept_is_refused(tmp_path):
    path = tmp_path / "n.ipynb"
    path.write_text(json.dumps(notebook(code("x = 1\nfoo = 22")), indent=3, sort_keys=True)
                    .replace(": ", ":  "))
    before = path.read_bytes()
    out = run_marlet(path)
    assert out.returncode == 123 and "layout" in out.stderr
    assert path.read_bytes() == before


def test_a_cell_that_is_not_python_is_left_alone_and_the_others_formatted(tmp_path):
    shell = code("files = !ls\nx = 1\nfoo = 22\n")  # IPython syntax inside a line
    magic = code("x = %time f()\nfoo = 22\n")
    nb = notebook(shell, magic, code("a = 1\nbbb = 2\n"))
    path = tmp_path / "n.ipynb"
    path.write_text(json.dumps(nb, indent=1) + "\n")
    out = run_marlet("-v", "-W", "1", path)
    assert out.returncode == 0, out.stderr
    after = json.loads(path.read_text())
    assert after["cells"][:2] == [shell, magic]
    assert after["cells"][2]["source"] == ["a   = 1\n", "bbb = 2\n"]
    assert "cells 0, 1 left as they are" in out.stderr
