"""A raw JSON-RPC client for `marlet-server` over its standard input and output, that keeps
its own copy of each document and applies the server's edits to it as an editor does. Its
positions are counted here, apart from the server's code: lines end at "\\n", "\\r\\n" or "\\r",
characters are UTF-16 code units within the line, and a character past a line's end means the
line's end."""

from __future__ import annotations

import json
import queue
import re
import subprocess
import sys
import threading

SERVER = [sys.executable, "-m", "marlet.server"]
LINE_END = re.compile(r"\r\n|\r|\n")


def line_spans(text: str) -> list[tuple[int, int]]:
    """(start, end of content) of every line; a text ending in a line end has an empty last
    line."""
    spans, start = [], 0
    for match in LINE_END.finditer(text):
        spans.append((start, match.start()))
        start = match.end()
    spans.append((start, len(text)))
    return spans


def offset(text: str, line: int, character: int) -> int:
    spans = line_spans(text)
    if line >= len(spans):
        return len(text)
    start, end = spans[line]
    content = text[start:end]
    units = 0
    for index, char in enumerate(content):
        units += 2 if ord(char) > 0xFFFF else 1
        if units > character:
            return start + index
    return end


def replace(text: str, range_: dict, new_text: str) -> str:
    first = offset(text, range_["start"]["line"], range_["start"]["character"])
    last = offset(text, range_["end"]["line"], range_["end"]["character"])
    return text[:first] + new_text + text[last:]


def apply_edits(text: str, edits: list[dict] | None) -> str:
    """The edits made from the last to the first, as the protocol asks (they do not overlap)."""
    for edit in sorted(edits or [], key=lambda e: (e["range"]["start"]["line"],
                                                    e["range"]["start"]["character"]),
                       reverse=True):
        text = replace(text, edit["range"], edit["newText"])
    return text


class Wire:
    """One server process; `request` sends and waits for the answer, keeping what else came."""

    def __init__(self) -> None:
        self.process = subprocess.Popen(SERVER, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.incoming: queue.Queue = queue.Queue()
        self.notifications: list[dict] = []
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        stream = self.process.stdout
        while True:
            length = None
            while True:
                header = stream.readline()
                if not header:
                    self.incoming.put(None)
                    return
                if header == b"\r\n":
                    break
                if header.lower().startswith(b"content-length:"):
                    length = int(header.split(b":")[1])
            self.incoming.put(json.loads(stream.read(length)))

    def send_bytes(self, data: bytes) -> None:
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message: dict | bytes) -> None:
        body = message if isinstance(message, bytes) else json.dumps(
            {"jsonrpc": "2.0", **message}).encode()
        self.send_bytes(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))

    def notify(self, method: str, params: object) -> None:
        self.send({"method": method, "params": params})

    def answer(self, msg_id: object, timeout: float = 30) -> dict:
        """The next response to `msg_id`; notifications that come first are kept."""
        while True:
            message = self.incoming.get(timeout=timeout)
            if message is None:
                raise EOFError("the server ended")
            if "method" in message:
                self.notifications.append(message)
            elif message.get("id") == msg_id:
                return message

    def request(self, method: str, params: object = None, msg_id: object = None) -> dict:
        if msg_id is None:
            self.next_id += 1
            msg_id = self.next_id
        message = {"id": msg_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.answer(msg_id)

    def initialize(self) -> None:
        self.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        self.notify("initialized", {})

    def open(self, uri: str, text: str) -> None:
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "python", "version": 1, "text": text}})

    def change(self, uri: str, version: int, changes: list[dict]) -> None:
        self.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": version}, "contentChanges": changes})

    def format(self, uri: str) -> dict:
        return self.request("textDocument/formatting", {
            "textDocument": {"uri": uri}, "options": {"tabSize": 4, "insertSpaces": True}})

    def close(self) -> tuple[int, bytes]:
        """Shuts the server down as a client does; its exit status and standard error."""
        try:
            self.request("shutdown")
            self.notify("exit", None)
            self.process.stdin.close()
        except (OSError, EOFError, queue.Empty):
            self.process.kill()
        status = self.process.wait(timeout=30)
        return status, self.process.stderr.read()
