"""Black and Ruff through marlet.formatters: the project's configuration for the file's path,
line ranges, refusals in the formatter's own words, a formatter that is missing, and Ruff's
batch agreeing with one process per file."""

import os
import stat
import sys

import pytest

from marlet import formatters as F

WIDE = "def f(a, b,):\n    return [1111111111, 2222222222, 3333333333, 444444444]\n"


def black(path, text, ranges=()):
    return F.black_format(text, F.black_settings(path), ranges)


def ruff(path, text, ranges=()):
    return F.ruff_format(path, text, ranges, cwd=path.parent)


@pytest.mark.parametrize(
    ("tool", "config_file", "config"),
    [
        (black, "pyproject.toml", "[tool.black]\nline-length = 40\n"),
        (ruff, "ruff.toml", "line-length = 40\n"),
        (ruff, "pyproject.toml", "[tool.ruff]\nline-length = 40\n"),
        (black, "pyproject.toml",
         "[tool.black]\nline-length = 40\nskip-magic-trailing-comma = true\n"),
        (ruff, ".ruff.toml", "line-length = 40\n[format]\nskip-magic-trailing-comma = true\n"),
    ],
)
def test_the_projects_configuration_for_the_path(tmp_path, tool, config_file, config):
    (tmp_path / config_file).write_text(config)
    (tmp_path / "sub").mkdir()
    out = tool(tmp_path / "sub" / "m.py", WIDE)
    assert max(len(line) for line in out.splitlines()) <= 40
    magic = "skip-magic" not in config
    assert out.startswith("def f(\n    a,\n    b,\n):\n" if magic else "def f(a, b):\n")


@pytest.mark.parametrize("tool", [black, ruff])
def test_line_ranges_change_only_those_lines(tmp_path, tool):
    text = "a=1\nb=2\nc=3\nd=4\ne=5\n"
    assert tool(tmp_path / "m.py", text, [(2, 2), (4, 5)]) == "a=1\nb = 2\nc=3\nd = 4\ne = 5\n"
    assert tool(tmp_path / "m.py", text) == "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\n"


@pytest.mark.parametrize(
    ("tool", "text", "message"),
    [
        (black, "x = (\n", "cannot parse: 1:5: TokenError: Unexpected EOF in multi-line statement"),
        (black, "print 'a'\n", "cannot parse: 1:6: ParseError: bad input"),
        (ruff, "x = (\n", "Failed to parse m.py:2:1: unexpected EOF while parsing"),
    ],
)
def test_a_refusal_is_the_formatters_own_line(tmp_path, tool, text, message):
    with pytest.raises(F.FormatterRefused) as refused:
        tool(tmp_path / "m.py", text)
    assert str(refused.value) == message


def fake_ruff(tmp_path, script):
    binary = tmp_path / "ruff"
    binary.write_text(f"#!/bin/sh\n{script}\n")
    binary.chmod(binary.stat().st_mode | stat.S_IXUSR)
    return str(binary)


@pytest.mark.parametrize(
    ("script", "message"),
    [
        ("exec sleep 30", "ruff did not finish within 0.5 s"),
        ("kill -SEGV $$", "ruff exited with status -11"),
        ("echo 'error: Failed to read m.py' >&2; exit 2", "Failed to read m.py"),
        ("printf 'ruff failed\\n  Cause: Failed to parse ruff.toml\\n  Cause: TOML parse error"
         " at line 1, column 15\\n  |\\n1 | line-length = 1\\n  |   ^\\nexpected i64\\n' >&2;"
         " exit 2",
         "ruff failed: Failed to parse ruff.toml: TOML parse error at line 1, column 15: "
         "expected i64"),
    ],
)
def test_a_crash_or_a_hang_is_bounded(tmp_path, script, message):
    binary = fake_ruff(tmp_path, script)
    with pytest.raises(F.FormatterRefused, match=f"^{message}$"):
        F.ruff_format(tmp_path / "m.py", "x=1\n", binary=binary, timeout=0.5)
    # A chunk that fails falls back to one process per file, each bounded and answered.
    (tmp_path / "m.py").write_text("x=1\n")
    [answer] = F.ruff_format_many(
        [F.RuffJob(str(tmp_path / "m.py"), "x=1\n")], binary=binary, timeout=0.5
    )
    assert isinstance(answer, F.FormatterRefused) and str(answer) == message


def test_a_missing_formatter_names_the_extra(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "black", None)
    with pytest.raises(F.FormatterMissing, match=r"pip install 'marlet\[black\]'"):
        F.black_settings(tmp_path / "m.py")
    monkeypatch.setitem(sys.modules, "ruff", None)
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(F.FormatterMissing, match=r"pip install 'marlet\[ruff\]'"):
        F.ruff_format(tmp_path / "m.py", "x=1\n")


def test_ruffs_batch_answers_as_one_process_per_file(tmp_path):
    (tmp_path / "ruff.toml").write_text("line-length = 40\n")
    (tmp_path / "narrow").mkdir()
    (tmp_path / "narrow" / "ruff.toml").write_text("line-length = 20\n")
    files = {
        "plain.py": "x=1\n" * 3 + WIDE + "\n\n\n" + "y  =  2\n",
        "clean.py": "x = 1\n",
        "dashes.py": "-- x\n++ y\n",  # diff lines that start like a diff's file header
        "broken.py": "x = (\n",
        "crlf.py": "x=1\r\ny=2\r\n",
        "no_newline.py": "x=1",
        "stub.pyi": "def f(a:int)->None: ...\n",
        "narrow/deep.py": "value = function(argument)\n",
        "edited.py": "on_disk = 1\n",
    }
    jobs = []
    for name, text in files.items():
        with open(tmp_path / name, "w", newline="") as f:
            f.write(text)
        jobs.append(F.RuffJob(str(tmp_path / name), text))
    jobs[-1] = F.RuffJob(jobs[-1].path, "not_on_disk  =  2\n")
    jobs.append(F.RuffJob(str(tmp_path / "plain.py"), files["plain.py"], ((1, 2),)))
    answers = F.ruff_format_many(jobs, cwd=tmp_path, workers=2)
    for job, answer in zip(jobs, answers):
        try:
            expected = F.ruff_format(job.path, job.text, job.line_ranges, cwd=tmp_path)
        except F.FormatterRefused as e:
            assert isinstance(answer, F.FormatterRefused) and str(answer) == str(e)
        else:
            assert answer == expected, job.path
    assert answers[-3] == "value = function(\n    argument\n)\n"
    assert answers[-2] == "not_on_disk = 2\n"


def test_fingerprints_follow_the_settings(tmp_path):
    (tmp_path / "pyproject.toml").write_text("[tool.black]\nline-length = 40\n")
    (tmp_path / "ruff.toml").write_text("line-length = 40\n")
    (tmp_path / "sub").mkdir()
    paths = [tmp_path / "a.py", tmp_path / "sub" / "b.py"]
    black_before = [F.black_settings(p).fingerprint for p in paths]
    ruff_before = F.ruff_fingerprints(paths, cwd=tmp_path)
    assert len(set(black_before)) == 1 and len(set(ruff_before)) == 1
    assert F.black_settings(tmp_path / "a.pyi").fingerprint != black_before[0]
    (tmp_path / "sub" / "ruff.toml").write_text('extend = "../ruff.toml"\n')
    (tmp_path / "pyproject.toml").write_text("[tool.black]\nline-length = 50\n")
    assert F.black_settings(paths[0]).fingerprint != black_before[0]
    ruff_after = F.ruff_fingerprints(paths, cwd=tmp_path)
    assert ruff_after[0] == ruff_before[0] != ruff_after[1]
    (tmp_path / "ruff.toml").write_text("line-length = 50\n")  # extended by sub's
    assert all(a != b for a, b in zip(F.ruff_fingerprints(paths, cwd=tmp_path), ruff_after))


def test_versions_and_notebooks():
    assert F.black_version().split(".")[0].isdigit()
    assert F.ruff_version().split(".")[0].isdigit()
    notebook = (
        '{"cells": [{"cell_type": "code", "metadata": {}, "outputs": [],'
        ' "execution_count": null, "source": ["x=1"]}], "metadata": {},'
        ' "nbformat": 4, "nbformat_minor": 5}\n'
    )
    assert '"x = 1"' in F.ruff_format(os.path.abspath("nb.ipynb"), notebook)
