"""A formatting request to a warm language server, on a document of about 2,000 lines.

    python bench/server.py [--repeat N] [FILE]

Starts `marlet-server` (as `python -m marlet.server`), opens a copy of FILE (by default the module of
the running interpreter's standard library whose length is nearest 2,000 lines among those
that marlet changes), sends a few requests to warm it, then times N textDocument/formatting
requests, each from sending it to reading the whole reply, and prints the median beside
`marlet.format_str` on the same text in this process (the work without the protocol).
"""

from __future__ import annotations

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from common import corpus_paths, read_sources  # noqa: E402

import marlet  # noqa: E402


class Connection:
    """The client end of a server's standard input and output."""

    def __init__(self, command: list[str]) -> None:
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def write(self, message: dict[str, object]) -> None:
        body = json.dumps({"jsonrpc": "2.0", **message}).encode()
        assert self.process.stdin is not None
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        self.process.stdin.flush()

    def send(self, method: str, params: object, request: bool = True) -> int | None:
        message: dict[str, object] = {"method": method, "params": params}
        if request:
            self.next_id += 1
            message["id"] = self.next_id
        self.write(message)
        return self.next_id if request else None

    def answer(self, wanted: int) -> object:
        """Reads messages until the reply to request `wanted`; the server's own requests
        and notifications are passed over (a null answer to requests)."""
        stream = self.process.stdout
        assert stream is not None
        while True:
            length = 0
            while (line := stream.readline().strip()):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            message = json.loads(stream.read(length))
            if message.get("id") == wanted and "method" not in message:
                return message.get("result")
            if message.get("method") in ("window/showMessage", "window/logMessage"):
                print("server:", message["params"]["message"], file=sys.stderr)
            if "method" in message and "id" in message:  # a request of the server's
                self.write({"id": message["id"], "result": None})

    def call(self, method: str, params: object) -> object:
        return self.answer(self.send(method, params) or 0)

    def close(self) -> None:
        self.call("shutdown", None)
        self.send("exit", None, request=False)
        self.process.wait(timeout=30)


def document() -> tuple[pathlib.Path, str]:
    """The standard-library module nearest 2,000 lines that marlet changes."""
    paths = corpus_paths()
    by_length = sorted(zip(paths, read_sources(paths)),
                       key=lambda item: abs(item[1].count("\n") - 2000))
    for path, text in by_length:
        try:
            if marlet.format_str(text) != text:
                return path, text
        except marlet.FormatError:
            continue
    raise SystemExit("no module of the standard library to format")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?")
    parser.add_argument("--repeat", type=int, default=50, metavar="N")
    args = parser.parse_args()
    if args.file:
        path = pathlib.Path(args.file).resolve()
        text = path.read_text(encoding="utf-8")
    else:
        path, text = document()
    # A copy in a folder of its own: where the module is, a .gitignore may exclude it.
    scratch = tempfile.TemporaryDirectory()
    path = pathlib.Path(scratch.name, path.name)
    path.write_text(text, encoding="utf-8")
    server = Connection([sys.executable, "-m", "marlet.server"])
    server.call("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    server.send("initialized", {}, request=False)
    uri = path.as_uri()
    server.send("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "python", "version": 1, "text": text}}, request=False)
    request = {"textDocument": {"uri": uri}, "options": {"tabSize": 4, "insertSpaces": True}}
    for _ in range(5):
        edits = server.call("textDocument/formatting", request)
    times = []
    for _ in range(args.repeat):
        started = time.perf_counter()
        server.call("textDocument/formatting", request)
        times.append(time.perf_counter() - started)
    server.close()
    scratch.cleanup()
    in_process = []
    for _ in range(args.repeat):
        started = time.perf_counter()
        marlet.format_str(text)
        in_process.append(time.perf_counter() - started)
    print(f"{path.name}: {text.count(chr(10))} lines, {len(edits or [])} edits, "
          f"{sys.version.split()[0]}")
    print(f"textDocument/formatting, warm server, median of {args.repeat}: "
          f"{statistics.median(times) * 1000:6.1f} ms")
    print(f"marlet.format_str in this process, median of {args.repeat}:    "
          f"{statistics.median(in_process) * 1000:6.1f} ms")


if __name__ == "__main__":
    main()
