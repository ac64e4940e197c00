"""`marlet-server`: a language server over standard input and output, for editors.

It answers textDocument/formatting, rangeFormatting and rangesFormatting for Python documents
and for the code cells of notebooks that the client syncs, with the command's safety check and
settings: the `[tool.marlet]` table of the nearest pyproject.toml above the document, with
every exclusion (.gitignore files included) applied to the document's path, as --force-exclude
applies them to the paths named on the command line. Settings that the client sends
(initializationOptions, workspace/didChangeConfiguration, or the "marlet" section that the
server asks for when the client offers workspace/configuration) win over the file's:

    {"add-fmt-tag": false, "fast": false, "ast-check": false, "show-messages": true}

The reply is a set of whole-line edits that replaces only the lines that change. A document
that cannot be formatted gets no edits and one message (window/showMessage, or
window/logMessage with "show-messages": false) in the command's words; the server goes on.
"""

from __future__ import annotations

import argparse
import asyncio
import os
import sys
from pathlib import Path
from typing import Any, Callable, Sequence

from lsprotocol import types
from pygls.lsp.server import LanguageServer
from pygls.uris import to_fs_path
from pygls.workspace import TextDocument

from marlet import __version__, api, config, edits, notebook, sources

# Client settings and their types; the same names as in [tool.marlet].
CLIENT_SETTINGS = {"add-fmt-tag": bool, "fast": bool, "ast-check": bool, "show-messages": bool}


class Refused(Exception):
    """The document gets no edits; the message says why, in the command's words."""


def path_of(uri: str) -> Path | None:
    """The local path that a file: URI names; None for other schemes (an unsaved buffer)."""
    path = to_fs_path(uri)
    return Path(path) if path is not None else None


class Settings:
    """The settings that hold for one document: its pyproject.toml's, then the client's."""

    def __init__(self, path: Path | None, client: dict[str, bool]) -> None:
        found: dict[str, Any] = {}
        self.reason = ""  # why the document is excluded, if it is
        if path is not None:
            folder = Path(os.path.abspath(path)).parent
            pyproject = config.find_pyproject(folder)
            if pyproject is not None:
                try:
                    found = config.load(pyproject)
                except config.ConfigError as error:
                    raise Refused(f"error: {error}") from None
            reasons: list[str] = []
            selection = sources.Selection.from_settings(
                sources.project_root(sources.common_folder([folder])), found.get, forced=True,
                say=reasons.append)
            if not selection.named(path):
                self.reason = reasons[0] if reasons else f"{path} ignored"

        def setting(name: str) -> bool:
            return bool(client[name] if name in client else found.get(name, False))

        self.add_fmt_tag = setting("add-fmt-tag")
        self.fast = setting("fast")
        self.ast_check = setting("ast-check")

    def formatter(self, line_ranges: Sequence[tuple[int, int]] = ()) -> Callable[[str], str]:
        return lambda code: api.format_str(code, add_fmt_tag=self.add_fmt_tag,
                                           safe=not self.fast, line_ranges=line_ranges,
                                           ast_check=self.ast_check)


def client_settings(value: object) -> tuple[dict[str, bool], list[str]]:
    """The settings in what a client sent (the settings themselves, or an object with a
    "marlet" member that holds them), and a complaint for each one that is not understood."""
    if isinstance(value, dict) and isinstance(value.get("marlet"), dict):
        value = value["marlet"]
    if not isinstance(value, dict):
        return {}, []
    settings: dict[str, bool] = {}
    complaints = []
    for key, setting in value.items():
        expected = CLIENT_SETTINGS.get(key)
        if expected is None:
            complaints.append(f"unknown setting {key!r}")
        elif not isinstance(setting, expected):
            complaints.append(f"setting {key} must be a {expected.__name__}")
        else:
            settings[key] = setting
    return settings, complaints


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
        self.settings: dict[str, bool] = {}
        self._pull: asyncio.Future[None] | None = None  # settings asked of the client
        self.shut_down = False  # the client asked for a shutdown before the exit

    def use_settings(self, value: object) -> None:
        settings, complaints = client_settings(value)
        self.settings = settings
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
        document = self.workspace.get_text_document(uri)
        cells = self.workspace.get_notebook_document(cell_uri=uri)
        if document.language_id not in (None, "python"):  # a Markdown cell, say
            return []
        path = path_of(cells.uri if cells is not None else uri)
        shown = str(path) if path is not None else uri
        try:
            settings = Settings(path, self.settings)
            if settings.reason:
                raise Refused(settings.reason)
            # A range in a notebook's cell is one of the cell's own lines.
            format_code = settings.formatter(line_ranges_of(ranges) if ranges else [])
            text = document.source
            # Line ends as the command writes them: all as the first line's.
            first_end = text.find("\n")
            newline = "\r\n" if first_end > 0 and text[first_end - 1] == "\r" else "\n"
            code = text.replace("\r\n", "\n").replace("\r", "\n") if "\r" in text else text
            try:
                result = (notebook.format_code_cell(code, format_code) if cells is not None
                          else format_code(code))
            except notebook.NotPlainPython:
                # As the command does with such a cell: left alone, said only in the log.
                self.window_log_message(types.LogMessageParams(
                    type=types.MessageType.Info,
                    message=f"{shown}: a cell left as it is (not plain Python)"))
                return []
            except api.FormatError as error:
                raise Refused(f"error: cannot format {shown}: {error}") from None
            if newline == "\r\n":
                result = result.replace("\n", "\r\n")
            return self.text_edits(document, text, result)
        except Refused as refusal:
            self.tell(str(refusal))
        except Exception as error:  # whatever happens, the server goes on serving
            self.tell(f"error: cannot format {shown}: {type(error).__name__}: {error}")
        return []

    @staticmethod
    def text_edits(document: TextDocument, before: str, after: str) -> list[types.TextEdit]:
        lines = edits.lines_of(before)
        result = []
        for edit in edits.line_edits(before, after):
            end = types.Position(line=edit.end, character=0)
            if edit.end == len(lines) and not lines[-1].endswith(("\n", "\r")):
                # The last line has no line end to reach past: stop at its end instead.
                units = document.position_codec.client_num_units(lines[-1])
                end = types.Position(line=edit.end - 1, character=units)
            result.append(types.TextEdit(
                range=types.Range(start=types.Position(line=edit.start, character=0),
                                  end=end), new_text=edit.text))
        return result


def build() -> MarletServer:
    """The server, with its handlers."""
    server = MarletServer()

    @server.feature(types.INITIALIZE)
    def initialize(ls: MarletServer, params: types.InitializeParams) -> None:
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
    server = build()
    server.start_io()
    # The protocol's exit status: 0 after a shutdown request, 1 for an exit (or a client
    # gone) without one.
    return 0 if server.shut_down else 1


if __name__ == "__main__":
    sys.exit(main())
