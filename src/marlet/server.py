"""`marlet-server`: a language server over standard input and output, for editors.

It answers textDocument/formatting, rangeFormatting and rangesFormatting for Python documents
and for the code cells of notebooks that the client syncs, with the command's safety check and
settings: the `[tool.marlet]` table of the nearest pyproject.toml above the document, with
every exclusion (.gitignore files included) applied to the document's path, as --force-exclude
applies them to the paths named on the command line. Settings that the client sends
(initializationOptions, workspace/didChangeConfiguration, or the "marlet" section that the
server asks for when the client offers workspace/configuration) win over the file's:

    {"formatter": "none", "layout": "anchors", "line-length": 88, "add-fmt-tag": false,
     "fast": false, "ast-check": false, "show-messages": true,
     "align": ["assignments", "annotations", "dict-values", "tables", "comments"]}

With "formatter": "black" or "ruff", one formatting request does the whole step: Black or
Ruff with the project's configuration for the document, then the alignment.

The reply is a set of whole-line edits that replaces only the lines that change. A document
that cannot be formatted gets no edits and one message (window/showMessage, or
window/logMessage with "show-messages": false) in the command's words; the server goes on.
"""

from __future__ import annotations

import argparse
import asyncio
import functools
import json
import logging
import os
import re
import sys
import threading
from pathlib import Path
from typing import Any, BinaryIO, Callable, Sequence
from urllib.parse import unquote, urlparse

from lsprotocol import types
from pygls.exceptions import JsonRpcInvalidParams
from pygls.io_ import StdoutWriter
from pygls.lsp.server import LanguageServer
from pygls.uris import to_fs_path
from pygls.workspace import TextDocument, Workspace

from marlet import __version__, api, config, edits, notebook, positions, settings, sources
from marlet.mode import Mode


class Refused(Exception):
    """The document gets no edits; the message says why, in the command's words."""


# The protocol's error codes that the server answers with itself.
PARSE_ERROR, INVALID_REQUEST, INVALID_PARAMS, INTERNAL_ERROR = -32700, -32600, -32602, -32603
SERVER_NOT_INITIALIZED = -32002
# A frame longer than this is skipped unread (with a log line), as is a document on disk.
MAX_FRAME_BYTES = 64 * 1024 * 1024
MAX_HEADER_LINE = 64 * 1024


class Document(TextDocument):
    """A document that the client keeps in sync, its lines and positions counted as the
    protocol counts them (pygls's own splits lines at form feeds too, and misplaces a change
    past a line's end)."""

    @property
    def lines(self) -> Sequence[str]:
        return tuple(edits.lines_of(self.source))

    def _apply_incremental_change(self, change: types.TextDocumentContentChangePartial) -> None:
        start, end = change.range.start, change.range.end
        self._source = positions.apply_change(
            self.source, (start.line, start.character), (end.line, end.character), change.text,
            str(self.position_codec.encoding or "utf-16"))


class DocumentWorkspace(Workspace):
    """pygls's workspace, with Documents; a document that was not opened is not read here."""

    def _create_text_document(self, doc_uri: str, source: str | None = None,
                              version: int | None = None,
                              language_id: str | None = None) -> TextDocument:
        return Document(doc_uri, source=source, version=version, language_id=language_id,
                        sync_kind=self._sync_kind, position_codec=self._position_codec)

    def opened(self, uri: str) -> TextDocument | None:
        """The document the client opened under `uri`, if it did."""
        return self.text_documents.get(unquote(uri))


def read_unopened(uri: str) -> str:
    """The text of a document that the client did not open: only a file: URI of a regular
    file of bounded size is read (without blocking), as the command reads files."""
    if urlparse(uri).scheme != "file":
        raise Refused(f"{uri}: not opened, and not a file to read; open it to format it")
    from marlet import files

    path = path_of(uri)
    if path is None:
        raise Refused(f"{uri}: not opened, and not a file to read; open it to format it")
    try:
        with files.open_source(path, max_bytes=MAX_FRAME_BYTES) as held:
            data = held.data
        source = files.decode(data)
    except files.SourceError as error:
        raise Refused(f"error: cannot format {path}: {error}") from None
    # As the editor would show it: the file's own line ends, no BOM.
    return data.decode(source.encoding)


class OneLine(logging.Formatter):
    """Log records as one line each: pygls puts tracebacks into some of its messages."""

    def format(self, record: logging.LogRecord) -> str:
        text = record.getMessage().strip().split("\n", 1)[0]
        return f"marlet-server: {record.levelname.lower()}: {text}"

    def formatException(self, ei: Any) -> str:
        return ""


def quiet_logging() -> None:
    """pygls's log on standard error, one line per record, warnings and worse only."""
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(OneLine())
    log = logging.getLogger("pygls")
    log.handlers[:] = [handler]
    log.setLevel(logging.WARNING)
    log.propagate = False


def path_of(uri: str) -> Path | None:
    """The local path that a file: URI names; None for other schemes (an unsaved buffer)."""
    path = to_fs_path(uri)
    return Path(path) if path is not None else None


def document_mode(path: Path | None, client: dict[str, Any]) -> Mode:
    """The mode of one document: the client's settings over its pyproject.toml's; Refused
    when the settings cannot be used or the document is excluded."""
    folder = Path(os.path.abspath(path)).parent if path is not None else None
    try:
        resolved = settings.Resolved(client, folder, given_by="the client's settings")
    except config.ConfigError as error:
        raise Refused(f"error: {error}") from None
    if path is None or folder is None:
        return resolved.mode
    values = resolved.values
    reasons: list[str] = []
    selection = sources.Selection.from_settings(
        sources.project_root(sources.common_folder([folder])),
        include=values["include"], exclude=values["exclude"],
        extend_exclude=values["extend-exclude"], force_exclude=values["force-exclude"],
        forced=True, say=reasons.append)
    selection.rules_of = resolved.selection_rules
    if not selection.named(path):
        raise Refused(reasons[0] if reasons else f"{path} ignored")
    return resolved.mode_for(str(path))


def line_ranges_of(ranges: Sequence[types.Range]) -> list[tuple[int, int]]:
    """The 1-based, inclusive line ranges that selections cover; a selection that ends at the
    start of a line leaves that line out."""
    lines = []
    for selection in ranges:
        first, last = selection.start.line, selection.end.line
        if last > first and selection.end.character == 0:
            last -= 1
        lines.append((first + 1, max(first, last) + 1))
    return lines


class MarletServer(LanguageServer):
    """The language server; `settings` are what the client last sent."""

    def __init__(self) -> None:
        super().__init__(
            "marlet", __version__,
            text_document_sync_kind=types.TextDocumentSyncKind.Incremental,
            notebook_document_sync=types.NotebookDocumentSyncOptions(notebook_selector=[
                types.NotebookDocumentFilterWithCells(
                    notebook="*", cells=[types.NotebookCellLanguage(language="python")])]))
        self.settings: dict[str, Any] = {}
        self._pull: asyncio.Future[None] | None = None  # settings asked of the client
        self.initialized = False  # the initialize request has been answered
        self.shut_down = False  # the client asked for a shutdown before the exit

    def use_settings(self, value: object) -> None:
        taken, complaints = settings.from_client(value)
        self.settings = taken
        for complaint in complaints:
            self.tell(f"marlet: {complaint}", types.MessageType.Warning)

    def pull_settings(self) -> None:
        """Asks the client for the "marlet" section of its settings, if it can be asked."""
        capabilities = self.client_capabilities.workspace
        if capabilities is not None and capabilities.configuration:
            self._pull = asyncio.ensure_future(self._ask_for_settings())

    async def _ask_for_settings(self) -> None:
        try:
            answer = await self.workspace_configuration_async(types.ConfigurationParams(
                items=[types.ConfigurationItem(section="marlet")]))
        except Exception:  # a client that cannot answer keeps the settings it sent before
            return
        if answer and isinstance(answer[0], dict) and answer[0]:
            self.use_settings(answer[0])

    async def settings_known(self) -> None:
        """Returns once the settings asked for last have come (or the client failed to
        answer)."""
        if self._pull is not None:
            await asyncio.wait([self._pull])

    def tell(self, message: str, kind: types.MessageType = types.MessageType.Error) -> None:
        """One message for the user: shown, or logged if the client asked for that."""
        if self.settings.get("show-messages", True):
            self.window_show_message(types.ShowMessageParams(type=kind, message=message))
        else:
            self.window_log_message(types.LogMessageParams(type=kind, message=message))

    def format(self, uri: str, ranges: Sequence[types.Range] | None) -> list[types.TextEdit]:
        """The edits for a formatting request; none, and a message, when the document cannot
        be formatted."""
        if ranges is not None and not ranges:
            return []  # no ranges: nothing to format
        workspace = self.workspace
        document = workspace.opened(uri) if isinstance(workspace, DocumentWorkspace) else None
        cells = workspace.get_notebook_document(cell_uri=uri)
        if document is not None and document.language_id not in (None, "python"):
            return []  # a Markdown cell, say
        path = path_of(cells.uri if cells is not None else uri)
        shown = str(path) if path is not None else uri
        try:
            text = document.source if document is not None else read_unopened(uri)
            mode = document_mode(path, self.settings)
            # A range in a notebook's cell is one of the cell's own lines.
            format_code = functools.partial(
                api.format_in,
                mode._replace(line_ranges=tuple(line_ranges_of(ranges)) if ranges else ()),
                path=str(path) if path is not None else None)
            try:
                result = (notebook.format_code_cell(text, format_code) if cells is not None
                          else format_code(text))
            except notebook.NotPlainPython:
                # As the command does with such a cell: left alone, said only in the log.
                self.window_log_message(types.LogMessageParams(
                    type=types.MessageType.Info,
                    message=f"{shown}: a cell left as it is (not plain Python)"))
                return []
            except api.FormatError as error:
                raise Refused(f"error: cannot format {shown}: {error}") from None
            return self.text_edits(text, result)
        except Refused as refusal:
            self.tell(str(refusal))
        except Exception as error:  # whatever happens, the server goes on serving
            from marlet.formatters import FormatterError  # Black's or Ruff's own words

            said = error if isinstance(error, FormatterError) else \
                f"{type(error).__name__}: {error}"
            self.tell(f"error: cannot format {shown}: {said}")
        return []

    def text_edits(self, before: str, after: str) -> list[types.TextEdit]:
        lines = edits.lines_of(before)
        encoding = str(self.workspace.position_encoding or "utf-16")
        result = []
        for edit in edits.line_edits(before, after):
            end = types.Position(line=edit.end, character=0)
            if edit.end == len(lines) and not lines[-1].endswith(("\n", "\r")):
                # The last line has no line end to reach past: stop at its end instead.
                end = types.Position(line=edit.end - 1,
                                     character=positions.units_of(lines[-1], encoding))
            result.append(types.TextEdit(
                range=types.Range(start=types.Position(line=edit.start, character=0),
                                  end=end), new_text=edit.text))
        return result

    # The message loop: pygls's own, made to answer every request and survive every frame.

    def start_io(self, stdin: BinaryIO | None = None, stdout: BinaryIO | None = None) -> None:
        self._stop_event = threading.Event()
        self.protocol.set_writer(StdoutWriter(stdout or sys.stdout.buffer))
        try:
            asyncio.run(self._serve(stdin or sys.stdin.buffer))
        except BrokenPipeError:
            logging.getLogger("pygls").error("the client has gone; stopping")
        except (KeyboardInterrupt, SystemExit):
            pass
        finally:
            self.shutdown()

    async def _serve(self, stdin: BinaryIO) -> None:
        loop = asyncio.get_running_loop()
        pool = self.thread_pool

        async def read(call: Callable[[int], bytes], size: int) -> bytes:
            return await loop.run_in_executor(pool, call, size)

        log = logging.getLogger("pygls")
        while not self._stop_event.is_set():
            length: int | None = None
            while True:  # the headers, up to an empty line
                header = await read(stdin.readline, MAX_HEADER_LINE)
                if not header:
                    return
                if not header.strip():
                    break
                match = re.fullmatch(rb"content-length:[ \t]*(\d{1,20})[ \t]*\r?\n?", header,
                                     re.IGNORECASE)
                if match:
                    length = int(match.group(1))
            if length is None:
                log.warning("a frame without a Content-Length header; skipped")
                continue
            if length > MAX_FRAME_BYTES:
                log.warning(f"a frame of {length} bytes, more than {MAX_FRAME_BYTES}; skipped")
                while length > 0:
                    chunk = await read(stdin.read, min(length, 1 << 20))
                    if not chunk:
                        return
                    length -= len(chunk)
                continue
            body = b""
            while len(body) < length:
                chunk = await read(stdin.read, length - len(body))
                if not chunk:
                    return
                body += chunk
            self.receive(body)

    def receive(self, body: bytes) -> None:
        """Handles one frame's body: checked here where pygls would not answer."""
        protocol = self.protocol
        try:
            data = json.loads(body)
        except (ValueError, RecursionError) as error:
            self.answer_error(None, PARSE_ERROR, f"Parse error: {error}")
            return
        if not isinstance(data, dict) or data.get("jsonrpc") != "2.0":
            self.answer_error(data.get("id") if isinstance(data, dict) else None,
                              INVALID_REQUEST, "Invalid request: not a JSON-RPC 2.0 message")
            return
        method = data.get("method")
        request = "id" in data and method is not None
        if method is not None and not isinstance(method, str):
            if "id" in data:
                self.answer_error(data["id"], INVALID_REQUEST, "Invalid request: bad method")
            return
        if request:
            if not self.initialized and method != types.INITIALIZE:
                self.answer_error(data["id"], SERVER_NOT_INITIALIZED,
                                  "Server not initialized")
                return
            if self.shut_down:
                self.answer_error(data["id"], INVALID_REQUEST,
                                  "Invalid request: the server is shutting down")
                return
        elif method is not None and method != types.EXIT and (
                self.shut_down or (not self.initialized and method != types.INITIALIZED)):
            return  # notifications are dropped before initialize and after shutdown
        try:
            message = protocol.structure_message(data)
        except JsonRpcInvalidParams:
            if request:
                self.answer_error(data["id"], INVALID_PARAMS,
                                  f"Invalid params for {method}")
            return
        except Exception as error:
            if request:
                self.answer_error(data["id"], INTERNAL_ERROR, f"Internal error: {error}")
            return
        protocol.handle_message(message)

    def answer_error(self, msg_id: object, code: int, message: str) -> None:
        if not isinstance(msg_id, (int, str)):
            msg_id = None
        # Sent as it stands: pygls would leave out a null id, which the protocol wants.
        self.protocol._send_data({"jsonrpc": "2.0", "id": msg_id,
                                  "error": {"code": code, "message": message}})


def build() -> MarletServer:
    """The server, with its handlers."""
    server = MarletServer()

    @server.feature(types.INITIALIZE)
    def initialize(ls: MarletServer, params: types.InitializeParams) -> None:
        # Made by pygls just now, still empty: its documents become Documents.
        ls.workspace.__class__ = DocumentWorkspace
        ls.initialized = True
        ls.use_settings(params.initialization_options)

    @server.feature(types.SHUTDOWN)
    def shutdown(ls: MarletServer, params: None) -> None:
        ls.shut_down = True

    @server.feature(types.INITIALIZED)
    def initialized(ls: MarletServer, params: types.InitializedParams) -> None:
        ls.pull_settings()

    @server.feature(types.WORKSPACE_DID_CHANGE_CONFIGURATION)
    def changed(ls: MarletServer, params: types.DidChangeConfigurationParams) -> None:
        if params.settings:
            ls.use_settings(params.settings)
        else:  # the client tells that something changed, and is to be asked what
            ls.pull_settings()

    # The formatting handlers wait for settings being asked for, so that a request sent
    # after a change of settings is answered with the new ones.

    @server.feature(types.TEXT_DOCUMENT_FORMATTING)
    async def formatting(ls: MarletServer,
                         params: types.DocumentFormattingParams) -> list[types.TextEdit]:
        await ls.settings_known()
        return ls.format(params.text_document.uri, None)

    @server.feature(types.TEXT_DOCUMENT_RANGE_FORMATTING,
                    types.DocumentRangeFormattingOptions(ranges_support=True))
    async def range_formatting(ls: MarletServer, params: types.DocumentRangeFormattingParams
                               ) -> list[types.TextEdit]:
        await ls.settings_known()
        return ls.format(params.text_document.uri, [params.range])

    @server.feature(types.TEXT_DOCUMENT_RANGES_FORMATTING)
    async def ranges_formatting(ls: MarletServer, params: types.DocumentRangesFormattingParams
                                ) -> list[types.TextEdit]:
        await ls.settings_known()
        return ls.format(params.text_document.uri, params.ranges)

    return server


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="marlet-server",
        description="A language server for marlet, over standard input and output.")
    parser.add_argument("--version", action="version", version=f"marlet-server {__version__}")
    parser.parse_args(argv)
    quiet_logging()
    server = build()
    server.start_io()
    # The protocol's exit status: 0 after a shutdown request, 1 for an exit (or a client
    # gone) without one.
    return 0 if server.shut_down else 1


if __name__ == "__main__":
    sys.exit(main())
