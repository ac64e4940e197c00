"""Whether `marlet --layout tokens` writes what an earlier marlet wrote.

    python bench/tokens_unchanged.py EARLIER_MARLET [FOLDER]

EARLIER_MARLET is the `marlet` command of another environment (an earlier release, or a
build of an earlier commit); it runs with its own defaults, which were the tokens layout
before there was a second one. Over a copy of FOLDER (the running interpreter's standard
library by default), both commands format every file, with and without `--add-fmt-tag`, and
the files are compared: byte for byte, and without form feeds (a page break on a line of its
own, which earlier versions wrote as an empty line).
"""

from __future__ import annotations

import filecmp
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths  # noqa: E402


def copy(paths: list[pathlib.Path], root: pathlib.Path, target: pathlib.Path) -> None:
    for path in paths:
        destination = target / path.relative_to(root)
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, destination)


def main() -> None:
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    earlier = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) == 3 else None
    paths = corpus_paths(folder)
    root = pathlib.Path(folder or sysconfig.get_paths()["stdlib"])
    now = [sys.executable, "-m", "marlet", "--layout", "tokens"]
    with tempfile.TemporaryDirectory() as work:
        for flags in ([], ["--add-fmt-tag"]):
            trees = {}
            for name, command in (("earlier", [earlier]), ("now", now)):
                tree = pathlib.Path(work, name + "".join(flags))
                copy(paths, root, tree)
                subprocess.run([*command, "-q", "--no-cache", *flags, str(tree)],
                               stderr=subprocess.DEVNULL, check=False)
                trees[name] = tree
            same = page_breaks = 0
            other = []
            for path in paths:
                relative = path.relative_to(root)
                a, b = trees["earlier"] / relative, trees["now"] / relative
                if filecmp.cmp(a, b, shallow=False):
                    same += 1
                elif a.read_bytes().replace(b"\f", b"") == b.read_bytes().replace(b"\f", b""):
                    page_breaks += 1
                else:
                    other.append(str(relative))
            print(f"{' '.join(flags) or 'without --add-fmt-tag'}: {len(paths)} files, "
                  f"{same} byte for byte, {page_breaks} differing in page breaks only, "
                  f"{len(other)} otherwise{': ' if other else ''}{', '.join(other[:10])}")


if __name__ == "__main__":
    main()
