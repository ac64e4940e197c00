"""Cost of reformat_buffer as the input grows, and on pathological inputs.

    python bench/scaling.py [FOLDER]

Each input is reformatted in a fresh child process, which reports the time of the call, its
peak resident memory, and the time of a plain UTF-8 encode and decode of the same text (what
any call that takes and returns a str pays). The corpus is repeated 1, 2, 4 and 8 times; time
and memory should grow linearly (8 times the input at most 9 times the time). The core alone
is measured by bench/cpp/core_bench.
"""

from __future__ import annotations

import pathlib
import sys
import tempfile
from typing import Callable

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths, read_sources, reformat_in_child  # noqa: E402


def pathological() -> dict[str, Callable[[], str]]:
    return {
        "one 10 MB line": lambda: "x = " + "a + " * (10_000_000 // 4) + "1\n",
        "a million blank lines": lambda: "\n" * 1_000_000,
        "a million identical lines": lambda: "x = 1\n" * 1_000_000,
        "brackets nested 100000 deep": lambda: "x = " + "(" * 100_000 + "1" + ")" * 100_000
        + "\n",
        "a 10 MB string literal": lambda: 's = """' + "ab  cd\n" * 1_400_000 + '"""\n',
        "a 10 MB comment": lambda: "# " + "x" * 10_000_000 + "\n",
    }


def main() -> int:
    sources = read_sources(corpus_paths(sys.argv[1] if len(sys.argv) > 1 else None))
    corpus = "".join(s if s.endswith("\n") else s + "\n" for s in sources)
    # Made one at a time, so that the parent holds one input at most.
    inputs: dict[str, Callable[[], str]] = {
        f"corpus x{n}": (lambda n=n: corpus * n) for n in (1, 2, 4, 8)
    }
    inputs.update(pathological())
    print(f"{'input':<30} {'MB':>7} {'seconds':>8} {'MB/s':>7} {'peak RSS':>9} {'x input':>8} "
          f"{'round trip':>10}")
    base = None
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "input.py"
        for name, make in inputs.items():
            text = make()
            path.write_text(text, encoding="utf-8")
            size = len(text.encode("utf-8"))
            del text
            _, peak, seconds, floor = reformat_in_child(path)
            if name == "corpus x1":
                base = (seconds, floor)
            print(f"{name:<30} {size / 1e6:>7.1f} {seconds:>8.3f} {size / 1e6 / seconds:>7.0f} "
                  f"{peak / 1e6:>7.0f}MB {peak / size:>8.1f} {floor:>9.3f}s")
            if name == "corpus x8" and base:
                print(f"{'':<30} 8x the input took {seconds / base[0]:.2f}x the time; the plain "
                      f"UTF-8 round trip took {floor / base[1]:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
