"""What a linter sees after marlet: pycodestyle findings on Black-formatted code.

    python bench/pycodestyle_report.py [FOLDER ...]

Copies the Python files of each FOLDER (by default marlet's own package and tests) to a
scratch folder, formats them with Black, counts pycodestyle's findings (default settings, line
length 88), then runs `marlet --add-fmt-tag` in each layout on a fresh copy and counts again.
Prints, per layout, the lines marlet rewrote or added (fences) and the findings it added, by
code; E221 and
E272 (the padding in front of an operator or a keyword) are what alignment is.
"""

from __future__ import annotations

import argparse
import collections
import difflib
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ALIGNMENT = {"E221", "E272"}


def findings(tree: pathlib.Path) -> collections.Counter[str]:
    result = subprocess.run([sys.executable, "-m", "pycodestyle", "--max-line-length=88",
                             str(tree)], capture_output=True, text=True)
    return collections.Counter(line.split(": ", 1)[1].split()[0]
                               for line in result.stdout.splitlines() if ": " in line)


def copy(folders: list[pathlib.Path], to: pathlib.Path) -> None:
    for folder in folders:
        for path in folder.rglob("*.py"):
            if "site-packages" in path.relative_to(folder).parts:
                continue
            target = to / folder.name / path.relative_to(folder)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, target)


def lines_of(tree: pathlib.Path) -> dict[pathlib.Path, list[str]]:
    return {p: p.read_text(errors="replace").splitlines() for p in sorted(tree.rglob("*.py"))}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", metavar="FOLDER")
    args = parser.parse_args()
    folders = [pathlib.Path(f) for f in args.folders] or [ROOT / "src" / "marlet", ROOT / "tests"]
    with tempfile.TemporaryDirectory() as scratch:
        black = pathlib.Path(scratch, "black")
        copy(folders, black)
        subprocess.run([sys.executable, "-m", "black", "-q", str(black)], check=False)
        before = findings(black)
        total = sum(len(v) for v in lines_of(black).values())
        print(f"{', '.join(map(str, folders))}: {total:,} lines after Black, "
              f"{sum(before.values())} pycodestyle findings")
        for layout in ("anchors", "tokens"):
            tree = pathlib.Path(scratch, layout)
            shutil.copytree(black, tree)
            old = lines_of(tree)
            subprocess.run([sys.executable, "-m", "marlet", "-q", "--add-fmt-tag", "--layout",
                            layout, str(tree)], check=False)
            new = lines_of(tree)
            rewritten = sum(j2 - j1 for p in old for tag, _, _, j1, j2 in difflib.SequenceMatcher(
                None, old[p], new[p], autojunk=False).get_opcodes() if tag != "equal")
            after = findings(tree)
            added = after - before
            other = {code: n for code, n in added.items() if code not in ALIGNMENT}
            print(f"  {layout}: {rewritten} lines rewritten ({1000 * rewritten / total:.0f} per "
                  f"1,000), findings added: {sum(added.values())} "
                  f"({', '.join(f'{c} {n}' for c, n in added.most_common()) or 'none'}); "
                  f"other than E221/E272: {sum(other.values())}")


if __name__ == "__main__":
    main()
