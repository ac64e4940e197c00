"""The language server through a raw JSON-RPC client: the editor's buffer after format on
save is what `marlet.format_str` makes of the editor's text, whatever the edits before it, and
every request is answered, whatever comes over the wire."""

from __future__ import annotations

import json
import os

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from lsp_wire import Wire, apply_edits, replace

import marlet


@pytest.fixture(scope="module")
def wire():
    server = Wire()
    server.initialize()
    yield server
    status, stderr = server.close()
    assert status == 0 and b"Traceback" not in stderr, stderr.decode(errors="replace")


def expected_after_formatting(text: str) -> str:
    try:
        return marlet.format_str(text)
    except marlet.FormatError:
        return text  # refused: no edits


def formatted_buffer(wire: Wire, uri: str, text: str) -> str:
    answer = wire.format(uri)
    assert "error" not in answer, answer
    return apply_edits(text, answer["result"])


@pytest.mark.parametrize("text, change, after", [
    # A page break above: the change lands on the line the editor means.
    ("x = 1\n\x0c\nfoo = 22\nbar = 4\n", ((3, 0), (3, 3)), "b = 4"),
    # Past the end of the last line, which has no newline: at its end.
    ("foo = 22\nbar = 4", ((1, 99), (1, 99)), "2"),
    ("foo = 22\r\nbar = 4\r\n", ((0, 50), (1, 0)), ""),        # joins the lines
    ("a = '\u2028'\nfoo = 22\n\x85\nbar = 4\n", ((3, 0), (3, 3)), "b"),
    ("x = 1\rfoo = 22\rbar = 4\r", ((2, 0), (2, 3)), "baz"),    # CR only
    ("s = '𝔘'\nfoo = 22\n", ((0, 6), (0, 7)), "x"),            # after a surrogate pair
])
def test_an_incremental_change_lands_where_the_protocol_says(wire, tmp_path, text, change,
                                                             after):
    uri = (tmp_path / "a.py").as_uri()
    wire.open(uri, text)
    (start, end) = change
    range_ = {"start": {"line": start[0], "character": start[1]},
              "end": {"line": end[0], "character": end[1]}}
    wire.change(uri, 2, [{"range": range_, "text": after}])
    client_text = replace(text, range_, after)
    assert formatted_buffer(wire, uri, client_text) == expected_after_formatting(client_text)


# Pieces of documents: code, the separators str.splitlines breaks at and the protocol does
# not, and the three line ends.
PIECES = ["x = 1", "foo = 22", "bar: int = 3", "{'a': 1,", "'bb': 2}", "# note", "y = 'a\x0cb'",
          "z = 5  # c", "(", ")", "if x:", "    q = 1", "'𝔘'"]
SEPARATORS = ["\x0c", "\x0b", "\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"]
LINE_ENDS = ["\n", "\r\n", "\r"]

texts = st.lists(st.tuples(st.sampled_from(PIECES + SEPARATORS + [""]),
                           st.sampled_from(LINE_ENDS)), max_size=8).map(
    lambda lines: "".join(content + end for content, end in lines))
changes = st.lists(st.tuples(st.integers(0, 9), st.integers(0, 12), st.integers(0, 9),
                             st.integers(0, 12),
                             st.lists(st.sampled_from(list("x =1\t") + SEPARATORS + LINE_ENDS),
                                      max_size=4).map("".join) | st.sampled_from(PIECES)),
                   min_size=1, max_size=4)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(text=texts, edits=changes, full=st.booleans())
def test_random_edits_then_formatting_give_what_the_command_writes(wire, text, edits, full):
    wire.next_id += 1
    uri = f"untitled:Untitled-{wire.next_id}"
    wire.open(uri, text)
    for version, (line0, char0, line1, char1, new_text) in enumerate(edits, start=2):
        start, end = sorted([(line0, char0), (line1, char1)])
        range_ = {"start": {"line": start[0], "character": start[1]},
                  "end": {"line": end[0], "character": end[1]}}
        text = replace(text, range_, new_text)
        wire.change(uri, version, [{"text": text}] if full else
                    [{"range": range_, "text": new_text}])
    assert formatted_buffer(wire, uri, text) == expected_after_formatting(text)
    wire.notify("textDocument/didClose", {"textDocument": {"uri": uri}})


def frame(body: bytes) -> bytes:
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)


def test_every_request_is_answered_with_the_protocol_s_error_codes():
    server = Wire()
    # Before initialize.
    assert server.request("textDocument/formatting", {})["error"]["code"] == -32002
    server.initialize()
    # Parameters of the wrong type.
    answer = server.request("textDocument/formatting", {"textDocument": 5, "options": {}})
    assert answer["error"]["code"] == -32602
    # Invalid JSON: answered with a null id.
    server.send_bytes(frame(b'{"jsonrpc": "2.0", "id": 7, "method"'))
    answer = server.answer(None)
    assert answer["error"]["code"] == -32700 and "id" in answer
    # Deeply nested JSON, and a frame too long to read: refused, and the server goes on.
    server.send_bytes(frame(b"[" * 100_000 + b"]" * 100_000))
    assert server.answer(None)["error"]["code"] == -32700
    too_long = 64 * 1024 * 1024 + 1
    server.send_bytes(b"Content-Length: %d\r\n\r\n" % too_long + b" " * too_long)
    assert server.request("shutdown")["result"] is None
    # After shutdown.
    assert server.request("textDocument/formatting", {
        "textDocument": {"uri": "file:///a.py"}, "options": {}})["error"]["code"] == -32600
    # A length that never comes: the server waits for it, and ends when the client goes.
    server.send_bytes(b"Content-Length: 99999999999999\r\n\r\n")
    server.process.stdin.close()
    stderr = server.process.stderr.read()
    server.process.wait(timeout=30)
    assert b"Traceback" not in stderr
    assert b"%d bytes" % too_long in stderr  # the skipped frame is logged


def message_text(wire: Wire) -> str:
    return " ".join(n["params"]["message"] for n in wire.notifications
                    if n["method"] == "window/showMessage")


@pytest.mark.parametrize("make, uri_of, formatted", [
    ("file", lambda p: p.as_uri(), True),            # a file on disk, not opened: read
    ("fifo", lambda p: p.as_uri(), False),           # never blocks the server
    ("big", lambda p: p.as_uri(), False),
    (None, lambda p: "untitled:Untitled-9", False),  # not read from the server's disk
    (None, lambda p: "https://host" + str(p), False),
])
def test_a_document_that_was_not_opened_is_read_only_from_a_regular_file(wire, tmp_path, make,
                                                                         uri_of, formatted):
    path = tmp_path / "a.py"
    text = "x = 1\nfoo = 22\n"
    if make == "file":
        path.write_text(text)
    elif make == "fifo":
        os.mkfifo(path)
    elif make == "big":
        with open(path, "wb") as f:
            f.truncate(65 * 1024 * 1024)
    if make is None:  # what pygls would have read: a file of that path on this disk
        path.write_text(text)
    wire.notifications.clear()
    edits = wire.format(uri_of(path))["result"]
    if formatted:
        assert apply_edits(text, edits) == marlet.format_str(text)
    else:
        assert not edits and message_text(wire)


def test_ranges_formatting_with_no_ranges_changes_nothing(wire, tmp_path):
    uri = (tmp_path / "a.py").as_uri()
    wire.open(uri, "x = 1\nfoo = 22\n")
    answer = wire.request("textDocument/rangesFormatting", {
        "textDocument": {"uri": uri}, "ranges": [], "options": {"tabSize": 4,
                                                                "insertSpaces": True}})
    assert not answer["result"]
    assert json.dumps(answer)  # an answer, not a hang
