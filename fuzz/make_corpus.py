"""Writes the seed corpus of the fuzz targets from the running interpreter's standard library.

    python fuzz/make_corpus.py

The picks are deterministic (a fixed seed over sorted files), so that the corpus only changes
when this script does. The corpus stays small: libFuzzer grows its own from it.
"""

import hashlib
import pathlib
import random
import sys

import _marlet

sys.path.insert(0, str(pathlib.Path(__file__).parent.parent / "bench"))
from common import corpus_paths, read_sources  # noqa: E402

HERE = pathlib.Path(__file__).parent / "corpus"
RNG = random.Random(20261216)


def stdlib_files():
    return read_sources(corpus_paths())


def save(kind: str, data: bytes) -> None:
    folder = HERE / kind
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def main() -> None:
    sources = list(stdlib_files())
    RNG.shuffle(sources)
    tok = _marlet.PythonLineTokenizer()
    for source in sources[:40]:
        lines = source.splitlines()
        for line in RNG.sample(lines, min(2, len(lines))):
            save("tokenize", line.encode())
        start = RNG.randrange(max(1, len(lines) - 12))
        save("reformat", "\n".join(lines[start : start + 12]).encode())
        line = RNG.choice(lines) if lines else ""
        tokens = tok.tokenize(line)
        control = bytes(RNG.choice(b"\x02\x05\x10\xfbLRCx") for _ in range(2 * len(tokens)))
        save("layout", control + b"\n" + "\n".join(tokens).encode())
        snippet = "\n".join(lines[start : start + 12]) + "\n"
        save("lexer", snippet.encode() + b"\xff" + tok.reformat_buffer(snippet, True).encode())
    # Shapes the stdlib holds few of.
    for text in ["s = '''a\n  b\n'''\nx = 1\ny = 2", "# fmt: off\nx  =  1\n# fmt: on\ny = 1",
                 "v = a + \\\n    b\nif x: y \\\n  z", "caf\u00e9 = 1\nna\u00efve = 22",
                 "x = 1\r\nfoo = 22\r\nif x:\r\n"]:
        save("reformat", text.encode())
        save("lexer", text.encode())
        for line in text.splitlines():
            save("tokenize", line.encode())
    for text in ['x = f"{d["a"]!r:>{w}}" + rb"\\" + 0x_1F + 1_0.5e-3j\ny = f"""{a\n + 1}"""\n',
                 "if x:\n\tif y:\n\t\tz = (1,\n  2)  # c\n\n\tw = 1\n"]:
        save("lexer", text.encode() + b"\xff" + text.replace(" = ", "=").encode())


if __name__ == "__main__":
    main()
