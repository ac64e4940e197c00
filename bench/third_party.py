"""marlet on formatted third-party code: what it adds, what it freezes, what it leaves.

    python bench/third_party.py [--formatter black|ruff] [--marlet CMD] [--black CMD]
                                [--ruff CMD] [--corpus DIR] [--site-packages DIR] [--edits N]
                                [--seed S] [--show N]

The corpus is a fixed list of well-known projects (PROJECTS) whose source is installed in a
site-packages folder (by default the running interpreter's), copied, then formatted by the
formatter (`--formatter`: Black, the default, or `ruff format`; the pinned one, line length 88,
run again until its check wants nothing; files it cannot format are dropped and counted).
`--corpus DIR` keeps it there and reuses it on the next run of the same formatter;
bench/review_sample.py reads the Black corpus.

Then `marlet --add-fmt-tag` over a copy, and per project and overall:

  fence and skip lines   `#             fmt: off` / `on` lines and trailing `# fmt: skip`
                         comments that marlet added, per 1,000 lines of the corpus;
  fenced                 lines between marlet's own fence lines;
  re-spaced              lines that differ from the formatter's output other than the fence
                         lines and an added `# fmt: skip` (and their ratio to the fenced lines);
  FORMATTER --check      files that the formatter's check would change after marlet, and files
                         it cannot format: the figure that must be 0;
  OTHER --check          the same for the other formatter, beside what it wants on the corpus
                         itself (Black and Ruff disagree outside any fence, so this one says
                         little about marlet);
  second run             files a second `marlet --add-fmt-tag --check` would change;
  edit stability         a seeded sample of edits inside fenced runs (delete a line of the
                         run, rename the widest target to something shorter, append a similar
                         line), applied to marlet's output and then the formatter and marlet
                         again, against the same edit applied to the formatter's output and then
                         the formatter and marlet: the edits whose results differ, by kind;
                         and the same edits through the one step `marlet --formatter F`, which
                         strips marlet's fences before the formatter runs.

marlet, Black and Ruff run as commands (default: those next to the running interpreter), so
that a newer marlet can be measured against the same corpus with `--marlet CMD`.
"""

from __future__ import annotations

import argparse
import ast
import dataclasses
import difflib
import json
import pathlib
import random
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time
import warnings
from collections import Counter, defaultdict

# project: its top-level packages in site-packages.
PROJECTS: dict[str, tuple[str, ...]] = {
    "attrs": ("attr", "attrs"),
    "black": ("black", "blackd", "blib2to3"),
    "cattrs": ("cattrs", "cattr"),
    "click": ("click",),
    "hypothesis": ("hypothesis",),
    "lsprotocol": ("lsprotocol",),
    "packaging": ("packaging",),
    "pygls": ("pygls",),
    "pygments": ("pygments",),
    "pytest": ("_pytest", "pytest", "pluggy"),
}
DISTRIBUTIONS = {"pytest": ("pytest", "pluggy"), "black": ("black",)}

LINE_LENGTH = 88
PYPROJECT = (f"[tool.black]\nline-length = {LINE_LENGTH}\n\n"
             f"[tool.ruff]\nline-length = {LINE_LENGTH}\n")
FENCE = re.compile(r"^[ \t]*#             fmt: (off|on)$")
SKIP = "  # fmt: skip"
WORKERS = "4"


def tool(name: str, given: str | None) -> list[str]:
    """The command for `name`: as given, else the one next to the running interpreter."""
    if given:
        return shlex.split(given)
    here = pathlib.Path(sys.executable).parent / name
    return [str(here)] if here.exists() else [name]


def version(command: list[str]) -> str:
    out = subprocess.run([*command, "--version"], capture_output=True, text=True)
    first = (out.stdout or out.stderr).strip().split("\n")[0]
    return re.sub(r" \((?:/|[A-Za-z]:\\).*?\)", "", first)  # without where it is installed


# -- the corpus ------------------------------------------------------------------------------


@dataclasses.dataclass
class Corpus:
    root: pathlib.Path  # the formatted files, under root/PROJECT/...
    files: dict[str, list[str]]  # project: paths relative to root
    dropped: dict[str, int]  # project: files the formatter could not format
    versions: dict[str, str]  # project and the formatter ("Black" or "Ruff"): versions

    def paths(self) -> list[str]:
        return [p for project in self.files for p in self.files[project]]

    def project_of(self, relative: str) -> str:
        return relative.split("/", 1)[0]


def installed_versions(site: pathlib.Path) -> dict[str, str]:
    from importlib import metadata

    found = {}
    for dist in metadata.distributions(path=[str(site)]):
        found[dist.metadata["Name"].lower()] = dist.version
    versions = {}
    for project in PROJECTS:
        names = DISTRIBUTIONS.get(project, (project,))
        versions[project] = " ".join(f"{n} {found[n]}" if len(names) > 1 else found[n]
                                     for n in names if n in found)
    return versions


def build_corpus(dest: pathlib.Path, command: list[str], site: str | None = None,
                 formatter: str = "black") -> Corpus:
    """The corpus in `dest` (made if missing, reused when its manifest names the same
    formatter): the .py files of PROJECTS from `site` (default: the running interpreter's
    site-packages), formatted by `command`, the formatter named `formatter`."""
    manifest = dest / "corpus.json"
    key, formatter_version = formatter.capitalize(), version(command)
    if manifest.exists():
        data = json.loads(manifest.read_text())
        if data["versions"].get(key) == formatter_version:
            return Corpus(dest, data["files"], data["dropped"], data["versions"])
    site_dir = pathlib.Path(site or sysconfig.get_paths()["purelib"])
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    (dest / "pyproject.toml").write_text(PYPROJECT)
    files: dict[str, list[str]] = {}
    for project, packages in PROJECTS.items():
        names = []
        for package in packages:
            top = site_dir / package
            for path in sorted(top.rglob("*.py")) if top.is_dir() else []:
                if "__pycache__" in path.parts:
                    continue
                relative = f"{project}/{path.relative_to(site_dir).as_posix()}"
                (dest / relative).parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, dest / relative)
                names.append(relative)
        if names:
            files[project] = names
    failed = reformat(formatter, command, dest)
    for _ in range(2):  # a few files take a formatter two runs to settle
        if not check(formatter, command, dest)[0]:
            break
        reformat(formatter, command, dest)
    dropped: dict[str, int] = Counter()
    for relative in failed:
        (dest / relative).unlink()
        dropped[relative.split("/", 1)[0]] += 1
        for names in files.values():
            if relative in names:
                names.remove(relative)
    versions = installed_versions(site_dir)
    versions[key] = formatter_version
    manifest.write_text(json.dumps({"files": files, "dropped": dropped, "versions": versions},
                                   indent=1))
    return Corpus(dest, files, dict(dropped), versions)


def copy_tree(corpus: Corpus, dest: pathlib.Path) -> None:
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    shutil.copyfile(corpus.root / "pyproject.toml", dest / "pyproject.toml")
    for relative in corpus.paths():
        (dest / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(corpus.root / relative, dest / relative)


def read(path: pathlib.Path) -> str:
    return path.read_bytes().decode("utf-8", "surrogateescape")


def run_marlet(marlet: list[str], folder: pathlib.Path,
               *extra: str) -> subprocess.CompletedProcess:
    return subprocess.run([*marlet, "--add-fmt-tag", "--no-cache", "-W", WORKERS, *extra, "."],
                          cwd=folder, capture_output=True, text=True)


def relative_to(folder: pathlib.Path, names: list[str]) -> set[str]:
    """The paths that a tool printed, relative to `folder` (the folder it ran in)."""
    base = folder.resolve()
    found = set()
    for name in names:
        path = pathlib.Path(name)
        path = path if path.is_absolute() else base / path
        try:
            found.add(path.resolve().relative_to(base).as_posix())
        except ValueError:
            found.add(name)
    return found


def failed_files(text: str, folder: pathlib.Path) -> set[str]:
    """The files that Black or Ruff could not format (or parse), from what it printed."""
    found = re.findall(r"^error: (?:cannot format|Failed to format) (.+?): ", text, re.MULTILINE)
    found += re.findall(r"^error: (?:cannot parse:|Failed to parse) (.+?):\d+:\d+", text,
                        re.MULTILINE)
    return relative_to(folder, found)


def formatted(corpus: Corpus, marlet: list[str],
              work: pathlib.Path) -> tuple[pathlib.Path, set[str]]:
    """A copy of the corpus after `marlet --add-fmt-tag`, and the files marlet failed on."""
    tree = work / "marlet"
    copy_tree(corpus, tree)
    out = run_marlet(marlet, tree, "-q")
    return tree, failed_files(out.stderr, tree)


# -- comparing marlet's output with the formatter's -----------------------------------------


@dataclasses.dataclass
class FileFigures:
    lines: int = 0
    fences: int = 0  # fence lines added
    skips: int = 0  # `# fmt: skip` comments added
    fenced: int = 0  # lines between marlet's fence lines
    respaced: int = 0  # lines changed other than by fences and skips
    pairs: list[tuple[int, int]] = dataclasses.field(default_factory=list)  # marlet: its line
    regions: list[tuple[int, int]] = dataclasses.field(default_factory=list)  # fenced, marlet lines


def compare(formatted_text: str, marlet_text: str) -> FileFigures:
    """What marlet changed in one file: its lines paired with the formatter's, fences apart."""
    old = formatted_text.split("\n")
    new = marlet_text.split("\n")
    figures = FileFigures(lines=len(old) - (old[-1] == ""))
    kept = [k for k, line in enumerate(new) if not FENCE.match(line)]
    figures.fences = (len(new) - len(kept)) - sum(1 for line in old if FENCE.match(line))
    if len(kept) == len(old):
        figures.pairs = list(zip(kept, range(len(old)), strict=True))
    else:  # not only gaps and fences changed: pair what difflib pairs
        matcher = difflib.SequenceMatcher(None, old, [new[k] for k in kept], autojunk=False)
        for tag, i1, i2, j1, j2 in matcher.get_opcodes():
            if tag in ("equal", "replace") and i2 - i1 == j2 - j1:
                figures.pairs += [(kept[j1 + d], i1 + d) for d in range(i2 - i1)]
            else:
                figures.respaced += max(i2 - i1, j2 - j1)
    for k, i in figures.pairs:
        line, was = new[k], old[i]
        if line == was:
            continue
        if line.endswith(SKIP) and not was.endswith(SKIP):
            figures.skips += 1
            line = line[: -len(SKIP)]
            if line == was:
                continue
        figures.respaced += 1
    start = None
    for k, line in enumerate(new):
        match = FENCE.match(line)
        if match and match.group(1) == "off" and start is None:
            start = k
        elif match and match.group(1) == "on" and start is not None:
            figures.regions.append((start, k))
            figures.fenced += k - start - 1
            start = None
    return figures


# -- the formatters and marlet again ---------------------------------------------------------

FORMATTERS = ("black", "ruff")


def formatter_run(formatter: str, command: list[str], folder: pathlib.Path,
                  *extra: str) -> subprocess.CompletedProcess:
    args = ["-W", WORKERS] if formatter == "black" else ["format", "--no-cache"]
    return subprocess.run([*command, *args, *extra, "."], cwd=folder, capture_output=True,
                          text=True)


def reformat(formatter: str, command: list[str], folder: pathlib.Path) -> set[str]:
    """Formats the files of `folder`; the ones the formatter could not format."""
    quiet = ["-q"] if formatter == "black" else []  # Ruff's -q would not say what failed
    return failed_files(formatter_run(formatter, command, folder, *quiet).stderr, folder)


def check(formatter: str, command: list[str],
          folder: pathlib.Path) -> tuple[set[str], set[str]]:
    """The files of `folder` that the formatter would change, and the ones it cannot format."""
    if formatter == "black":
        text = formatter_run(formatter, command, folder, "--check").stderr
        changed = re.findall(r"^would reformat (.+)$", text, re.MULTILINE)
        cannot = []
    else:
        out = formatter_run(formatter, command, folder, "--check", "--output-format=concise")
        text = out.stdout + out.stderr
        changed = re.findall(r"^(.+?):\d+:\d+: unformatted:", text, re.MULTILINE)
        cannot = re.findall(r"^(.+?):\d+:\d+: invalid-syntax:", text, re.MULTILINE)
    return relative_to(folder, changed), relative_to(folder, cannot) | failed_files(text, folder)


def marlet_check(marlet: list[str], folder: pathlib.Path) -> set[str]:
    out = run_marlet(marlet, folder, "--check")
    return relative_to(folder, re.findall(r"^would reformat (.+)$", out.stderr, re.MULTILINE))


# -- edit stability --------------------------------------------------------------------------

NAME = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
TARGET_END = re.compile(r" (?:[-+*/%@&|^]|//|\*\*|<<|>>)?= |: |, |  #")


def target_name(code: str) -> re.Match | None:
    """The longest name (3 characters or more) of the line's target: the code before its first
    `=`, `:`, `,` or trailing comment; the whole code when none."""
    end = TARGET_END.search(code)
    head = code[: end.start()] if end else code
    names = [m for m in NAME.finditer(head) if len(m.group()) >= 3]
    return max(names, key=lambda m: len(m.group()), default=None)


def renamed(line: str, match: re.Match, new: str) -> str:
    indent = len(line) - len(line.lstrip())
    return line[: indent + match.start()] + new + line[indent + match.end():]


def runs_of(figures: FileFigures, new: list[str], old: list[str]) -> list[list[int]]:
    """The fenced runs of a file: in each of marlet's regions, the stretches of consecutive
    lines at one indentation (no blank or comment-only line) that hold a re-spaced line (not
    the lines of an element over lines that a fenced statement holds)."""
    paired = dict(figures.pairs)
    runs = []
    for start, end in figures.regions:
        stretch: list[int] = []
        stretches = []
        for k in range(start + 1, end):
            text = new[k]
            indent = len(text) - len(text.lstrip())
            if not text.strip() or text.lstrip().startswith("#") or FENCE.match(text) or (
                    stretch and indent != len(new[stretch[0]]) - len(new[stretch[0]].lstrip())):
                stretches.append(stretch)
                stretch = [] if not text.strip() or text.lstrip().startswith("#") else [k]
            else:
                stretch.append(k)
        stretches.append(stretch)
        runs += [s for s in stretches if len(s) >= 2 and all(k in paired for k in s)
                 and any(new[k] != old[paired[k]] for k in s)]
    return runs


@dataclasses.dataclass
class Edit:
    path: str
    kind: str  # delete, rename, append
    marlet: str  # the edited marlet output
    formatter: str  # the same edit on the formatter's output


def draw_edits(corpus: Corpus, tree: pathlib.Path, failed: set[str], count: int,
               seed: int) -> list[Edit]:
    rng = random.Random(seed)
    candidates = []  # (path, run, marlet lines, the formatter's lines, pairs)
    for relative in corpus.paths():
        if relative in failed:
            continue
        old, new = read(corpus.root / relative), read(tree / relative)
        if old == new:
            continue
        figures = compare(old, new)
        new_lines, old_lines = new.split("\n"), old.split("\n")
        for run in runs_of(figures, new_lines, old_lines):
            candidates.append((relative, run, new_lines, old_lines, dict(figures.pairs)))
    rng.shuffle(candidates)
    edits: list[Edit] = []
    kinds = ("delete", "rename", "append")
    for relative, run, new_lines, old_lines, pairs in candidates:
        if len(edits) >= count:
            break
        kind = kinds[len(edits) % 3]
        # The widest line: the one whose gaps the formatter wrote (marlet padded the others).
        unchanged = [k for k in run if new_lines[k] == old_lines[pairs[k]]]
        widest = unchanged[0] if unchanged else run[0]
        m_lines, b_lines = list(new_lines), list(old_lines)
        if kind == "delete":
            k = rng.choice(run) if rng.random() < 0.5 else widest
            del m_lines[k]
            del b_lines[pairs[k]]
        else:
            k = widest if kind == "rename" else run[-1]
            match = target_name(new_lines[k].lstrip())
            old_match = target_name(old_lines[pairs[k]].lstrip())
            if match is None or old_match is None or match.group() != old_match.group():
                continue
            name = match.group()
            new_name = name[: max(1, len(name) // 2)] if kind == "rename" else f"{name}_2"
            if kind == "rename":
                m_lines[k] = renamed(new_lines[k], match, new_name)
                b_lines[pairs[k]] = renamed(old_lines[pairs[k]], old_match, new_name)
            else:
                m_lines.insert(k + 1, renamed(new_lines[k], match, new_name))
                b_lines.insert(pairs[k] + 1, renamed(old_lines[pairs[k]], old_match, new_name))
        formatter_text = "\n".join(b_lines)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                ast.parse(formatter_text)
        except (SyntaxError, ValueError):
            continue
        edits.append(Edit(relative, kind, "\n".join(m_lines), formatter_text))
    return edits


def edit_stability(edits: list[Edit], formatter: str, command: list[str], marlet: list[str],
                   work: pathlib.Path, one_step: bool = False) -> list[tuple[Edit, str, str]]:
    """The edits whose result differs, with both results: the edited marlet output through the
    formatter and marlet, against the same edit on the formatter's output through both; with
    `one_step`, both through `marlet --formatter FORMATTER` instead."""
    sides = {}
    for side in ("marlet", "formatter"):
        folder = work / f"edits-{side}{'-one-step' if one_step else ''}"
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
        (folder / "pyproject.toml").write_text(PYPROJECT)
        for n, edit in enumerate(edits):
            text = getattr(edit, side)
            (folder / f"e{n:04}.py").write_bytes(text.encode("utf-8", "surrogateescape"))
        if one_step:
            run_marlet(marlet, folder, "-q", "--formatter", formatter)
        else:
            reformat(formatter, command, folder)
            run_marlet(marlet, folder, "-q")
        sides[side] = folder
    differ = []
    for n, edit in enumerate(edits):
        a = read(sides["marlet"] / f"e{n:04}.py")
        b = read(sides["formatter"] / f"e{n:04}.py")
        if a != b:
            differ.append((edit, a, b))
    return differ


# -- the report ------------------------------------------------------------------------------


def per_thousand(count: int, lines: int) -> str:
    return f"{1000 * count / lines:.1f}" if lines else "-"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--formatter", choices=FORMATTERS, default="black",
                        help="the formatter of the corpus and of the workflow (default black)")
    parser.add_argument("--marlet", help="the marlet command to measure")
    parser.add_argument("--black", help="the Black command (default: next to this Python)")
    parser.add_argument("--ruff", help="the Ruff command (default: next to this Python)")
    parser.add_argument("--corpus", help="build the corpus here and reuse it (default: a "
                        "temporary folder)")
    parser.add_argument("--site-packages", help="where the projects are installed")
    parser.add_argument("--edits", type=int, default=201, help="edits to try (default 201)")
    parser.add_argument("--seed", type=int, default=29)
    parser.add_argument("--show", type=int, default=0, help="print the first N differing edits")
    args = parser.parse_args()
    marlet = tool("marlet", args.marlet)
    commands = {name: tool(name, getattr(args, name)) for name in FORMATTERS}
    own = args.formatter
    other = next(name for name in FORMATTERS if name != own)
    shown = {"black": "black --check", "ruff": "ruff format --check"}
    started = time.perf_counter()
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        corpus = build_corpus(pathlib.Path(args.corpus) if args.corpus else work / "corpus",
                              commands[own], args.site_packages, own)
        built = time.perf_counter()
        tree, failed = formatted(corpus, marlet, work)
        totals: dict[str, FileFigures] = defaultdict(FileFigures)
        for relative in corpus.paths():
            figures = compare(read(corpus.root / relative), read(tree / relative))
            for project in (corpus.project_of(relative), "all"):
                t = totals[project]
                t.lines += figures.lines
                t.fences += figures.fences
                t.skips += figures.skips
                t.fenced += figures.fenced
                t.respaced += figures.respaced
        checks = {name: check(name, commands[name], tree) for name in FORMATTERS}
        before = check(other, commands[other], corpus.root)  # the other one on the corpus
        again = marlet_check(marlet, tree)
        measured = time.perf_counter()
        edits = draw_edits(corpus, tree, failed, args.edits, args.seed)
        differ = edit_stability(edits, own, commands[own], marlet, work)
        differ_one_step = edit_stability(edits, own, commands[own], marlet, work, one_step=True)
        finished = time.perf_counter()

        command = ["python", "bench/third_party.py", *sys.argv[1:]]
        print(f"$ {shlex.join(command)}")
        print(f"marlet: {version(marlet)}; "
              + "; ".join(corpus.versions[own.capitalize()] if name == own
                          else version(commands[name]) for name in FORMATTERS))
        print("corpus: " + ", ".join(f"{p} {corpus.versions.get(p, '?')}" for p in corpus.files))
        files = len(corpus.paths())
        dropped = sum(corpus.dropped.values())
        print(f"  {files:,} files, {totals['all'].lines:,} lines after {own}; {dropped} "
              f"dropped that {own} cannot format"
              + (f" ({', '.join(f'{p} {n}' for p, n in corpus.dropped.items())})"
                 if dropped else ""))
        names = f": {', '.join(sorted(failed))}" if failed else ""
        print(f"  marlet failed on {len(failed)} files{names}")
        print()
        print("| project | files | lines | fence + skip lines per 1,000 | fenced | re-spaced | "
              f"fenced / re-spaced | {shown[own]} | {shown[other]} (on the corpus) | "
              "second run |")
        print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
        for project in [*corpus.files, "all"]:
            t = totals[project]

            def of(names: set[str], project: str = project) -> int:
                return sum(1 for n in names if project == "all" or n.startswith(project + "/"))

            nfiles = files if project == "all" else len(corpus.files[project])
            ratio = f"{t.fenced / t.respaced:.2f}" if t.respaced else "-"
            cannot = of(checks[own][1])
            print(f"| {project} | {nfiles:,} | {t.lines:,} | "
                  f"{per_thousand(t.fences + t.skips, t.lines)} ({t.fences:,} + {t.skips:,}) | "
                  f"{t.fenced:,} | {t.respaced:,} | {ratio} | {of(checks[own][0])}"
                  + (f" (+{cannot} cannot)" if cannot else "")
                  + f" | {of(checks[other][0])} ({of(before[0])}) | {of(again)} |")
        print()
        for name in (own, other):
            changed, cannot = checks[name]
            print(f"{shown[name]} after marlet: {len(changed)} files to change, {len(cannot)} "
                  "it cannot format" + (f" ({', '.join(sorted(cannot))})" if cannot else "")
                  + (f"; {len(before[0])} on the corpus itself" if name == other else ""))
            for path in sorted(changed)[:20] if name == own else ():
                print(f"  {path}")
        print(f"second marlet --add-fmt-tag --check: {len(again)} files to change")
        for path in sorted(again)[:20]:
            print(f"  {path}")
        print()
        by_kind = Counter(e.kind for e in edits)
        differ_kind = Counter(e.kind for e, _, _ in differ)
        print(f"edit stability (seed {args.seed}, {own} then marlet): {len(differ)} of "
              f"{len(edits)} edits inside fenced runs differ from the same edit from scratch; "
              + ", ".join(f"{k} {differ_kind[k]} of {by_kind[k]}" for k in by_kind))
        print(f"  the same edits through one step, `marlet --formatter {own} --add-fmt-tag`: "
              f"{len(differ_one_step)} of {len(edits)} differ")
        for edit, a, b in (differ + differ_one_step)[: args.show]:
            print(f"\n--- {edit.path} ({edit.kind}): after the edit on marlet's output / from "
                  "scratch")
            diff = difflib.unified_diff(b.split("\n"), a.split("\n"), "from scratch",
                                        "edited output", n=2, lineterm="")
            print("\n".join(list(diff)[:40]))
        print()
        print(f"seconds: corpus {built - started:.0f}, marlet and checks {measured - built:.0f}, "
              f"edits {finished - measured:.0f}, total {finished - started:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
