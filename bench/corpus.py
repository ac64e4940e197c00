"""Throughput of marlet against the standard library's tokenizer and a pure-Python floor.

    python bench/corpus.py [FOLDER] [--repeat N] [--write-corpus FILE]

The corpus is every .py file of FOLDER, by default the running interpreter's standard library.
Each measure is repeated N times (default 5), interleaved, and its median is reported:
  marlet reformat_buffer   every file through reformat_buffer
  marlet tokenize          every line through tokenize
  stdlib tokenize          every file through tokenize.generate_tokens
  floor                    encode, split at newlines, join, decode: what any call must pay
Then the peak resident memory of a child process that reformats the whole corpus as one buffer.
"""

from __future__ import annotations

import argparse
import io
import pathlib
import statistics
import sys
import tempfile
import time
import tokenize

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import _marlet  # noqa: E402
from common import corpus_paths, read_sources, reformat_in_child  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--write-corpus", metavar="FILE",
                        help="also write the corpus as one file (for bench/cpp/core_bench)")
    args = parser.parse_args()

    sources = read_sources(corpus_paths(args.folder))
    size = sum(len(s.encode("utf-8")) for s in sources)
    lines = [line for s in sources for line in s.split("\n")]
    tok = _marlet.PythonLineTokenizer()
    whole = "".join(s if s.endswith("\n") else s + "\n" for s in sources)
    if args.write_corpus:
        pathlib.Path(args.write_corpus).write_text(whole, encoding="utf-8")

    def stdlib_tokenize():
        for s in sources:
            try:
                for _ in tokenize.generate_tokens(io.StringIO(s).readline):
                    pass
            except (tokenize.TokenError, SyntaxError):
                pass

    def fresh(texts: list[str]) -> list[str]:
        # New str objects: CPython caches the UTF-8 form of a str once it has been asked for,
        # and every measure must pay for its own encoding.
        return [t[:1] + t[1:] for t in texts]

    measures = {
        "marlet reformat_buffer": lambda texts: [tok.reformat_buffer(s) for s in texts],
        "marlet tokenize": lambda texts: [tok.tokenize(line) for line in lines],
        "stdlib tokenize": lambda texts: stdlib_tokenize(),
        "floor": lambda texts: [b"\n".join(s.encode("utf-8").split(b"\n")).decode("utf-8")
                                for s in texts],
    }
    times: dict[str, list[float]] = {name: [] for name in measures}
    for _ in range(args.repeat):
        for name, run in measures.items():
            texts = fresh(sources)
            start = time.perf_counter()
            run(texts)
            times[name].append(time.perf_counter() - start)
    median = {name: statistics.median(t) for name, t in times.items()}

    print(f"corpus: {len(sources)} files, {len(lines)} lines, {size / 1e6:.1f} MB "
          f"(Python {sys.version.split()[0]}, median of {args.repeat})")
    print(f"{'measure':<24} {'seconds':>8} {'MB/s':>8}")
    for name, seconds in median.items():
        print(f"{name:<24} {seconds:>8.3f} {size / 1e6 / seconds:>8.1f}")
    reformat = median["marlet reformat_buffer"]
    print(f"reformat_buffer / stdlib tokenize throughput: {median['stdlib tokenize'] / reformat:.1f}x")
    print(f"reformat_buffer time / floor time:            {reformat / median['floor']:.2f}x")

    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "corpus.py"
        path.write_text(whole, encoding="utf-8")
        before, after, seconds, _ = reformat_in_child(path)
    print(f"whole corpus as one buffer: {seconds:.3f} s; peak RSS {after / 1e6:.0f} MB = "
          f"{after / size:.1f}x the input, of which the call adds {(after - before) / 1e6:.0f} MB "
          f"= {(after - before) / size:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
