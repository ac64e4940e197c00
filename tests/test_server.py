"""The language server, end to end: a real client process talks to `marlet-server` over its
standard input and output."""

from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path

import pytest
import pytest_lsp
from lsprotocol import types
from pytest_lsp import ClientServerConfig, LanguageClient

import marlet
from marlet.edits import lines_of

SERVER = [sys.executable, "-m", "marlet.server"]
# Two runs to line up, with lines between them that no edit may touch.
TWO_RUNS = "x = 1\nfoo = 22\n\n\ndef f():\n    pass\n\n\na = {'k': 1}\nlonger = {'kk': 2}\n"


@pytest_lsp.fixture(config=ClientServerConfig(server_command=SERVER))
async def client(lsp_client: LanguageClient):
    await lsp_client.initialize_session(types.InitializeParams(
        capabilities=types.ClientCapabilities(
            workspace=types.WorkspaceClientCapabilities(configuration=True))))
    yield
    await lsp_client.shutdown_session()


def offset(lines: list[str], position: types.Position) -> int:
    """The string index of an LSP position (UTF-16 code units within the line)."""
    line = lines[position.line] if position.line < len(lines) else ""
    units = line.encode("utf-16-le")[:2 * position.character].decode("utf-16-le")
    return sum(map(len, lines[:position.line])) + len(units)


def apply(text: str, edits: list[types.TextEdit] | None) -> str:
    """What the client makes of the buffer: the edits, as the protocol defines them."""
    lines = lines_of(text)
    for edit in sorted(edits or [], key=lambda e: (e.range.start.line,
                                                    e.range.start.character), reverse=True):
        start, end = offset(lines, edit.range.start), offset(lines, edit.range.end)
        text = text[:start] + edit.new_text + text[end:]
        lines = lines_of(text)
    return text


def open_document(client: LanguageClient, path: Path, text: str,
                  language: str = "python") -> str:
    uri = path.as_uri()
    client.text_document_did_open(types.DidOpenTextDocumentParams(
        text_document=types.TextDocumentItem(uri=uri, language_id=language, version=1,
                                             text=text)))
    return uri


async def format_document(client: LanguageClient, uri: str) -> list[types.TextEdit] | None:
    return await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=types.TextDocumentIdentifier(uri=uri),
        options=types.FormattingOptions(tab_size=4, insert_spaces=True)))


@pytest.mark.asyncio
@pytest.mark.parametrize("text", [
    TWO_RUNS,
    TWO_RUNS.replace("\n", "\r\n"),               # line ends kept
    "x = 1\nfoo = 22",                            # no final newline: the last line is edited
    "s = '𝔘'\nlonger = '𝔘𝔘'",                      # ... and measured in UTF-16 units
    "x = 1\ny = 2\n",                             # nothing to do: no edits
])
async def test_formatting_gives_the_command_text_with_the_fewest_edits(client, tmp_path,
                                                                       text):
    uri = open_document(client, tmp_path / "a.py", text)
    edits = await format_document(client, uri)
    expected = marlet.format_str(text.replace("\r\n", "\n"))
    if "\r\n" in text:
        expected = expected.replace("\n", "\r\n")
    assert apply(text, edits) == expected
    changed = {i for i, (old, new) in enumerate(zip(lines_of(text),
                                                    lines_of(expected)))
               if old != new}
    touched = {line for edit in edits or [] for line in range(edit.range.start.line,
                                                              edit.range.end.line + 1)
               if edit.range.end.character or line < edit.range.end.line}
    assert touched == changed


@pytest.mark.asyncio
@pytest.mark.parametrize("selection, lines", [
    (((8, 0), (10, 0)), [(9, 10)]),   # whole lines: the line the selection ends at is out
    (((0, 2), (0, 3)), [(1, 1)]),     # a caret inside the first run
])
async def test_range_formatting_aligns_only_the_runs_it_touches(client, tmp_path, selection,
                                                                lines):
    uri = open_document(client, tmp_path / "a.py", TWO_RUNS)
    (start, end) = selection
    edits = await client.text_document_range_formatting_async(
        types.DocumentRangeFormattingParams(
            text_document=types.TextDocumentIdentifier(uri=uri),
            range=types.Range(start=types.Position(line=start[0], character=start[1]),
                              end=types.Position(line=end[0], character=end[1])),
            options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    assert apply(TWO_RUNS, edits) == marlet.format_str(TWO_RUNS, line_ranges=lines)
    assert apply(TWO_RUNS, edits) != marlet.format_str(TWO_RUNS)


@pytest.mark.asyncio
async def test_settings_come_from_the_project_then_from_the_client(client, tmp_path):
    fenced = marlet.format_str(TWO_RUNS, add_fmt_tag=True)
    project = tmp_path / "project"
    (project / "src").mkdir(parents=True)
    (project / "pyproject.toml").write_text("[tool.marlet]\nadd-fmt-tag = true\n")
    uri = open_document(client, project / "src" / "a.py", TWO_RUNS)
    assert apply(TWO_RUNS, await format_document(client, uri)) == fenced
    # Pushed by the client: it wins over the file.
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": {"add-fmt-tag": False}}))
    assert apply(TWO_RUNS, await format_document(client, uri)) == marlet.format_str(TWO_RUNS)
    # Pulled: the client says something changed, and the server asks what.
    client.set_configuration({"add-fmt-tag": True}, section="marlet")
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(settings=None))
    other = open_document(client, tmp_path / "b.py", TWO_RUNS)  # no pyproject.toml here
    assert apply(TWO_RUNS, await format_document(client, other)) == fenced
    # A setting that is not understood is said, not silently dropped.
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"add-fmt-tag": "yes"}))
    assert apply(TWO_RUNS, await format_document(client, other)) == marlet.format_str(TWO_RUNS)
    assert any("add-fmt-tag must be a bool" in m.message for m in client.messages)


@pytest.mark.asyncio
@pytest.mark.parametrize("setting, message", [
    ({"formatter": "nope"}, "formatter must be 'black' or 'ruff' or 'none'"),
    ({"formatter": 1}, "formatter must be 'black' or 'ruff' or 'none'"),
    ({"align": ["nope"]}, "align has no kind 'nope'"),
    ({"align": "comments"}, "align must be a list of kinds"),
    ({"line-length": 0}, "line-length must be at least 1"),
    ({"line-length": "x"}, "line-length must be an integer"),
    ({"layout": "x"}, "layout must be 'anchors' or 'tokens'"),
])
async def test_a_bad_client_setting_is_said_and_the_rest_kept(client, tmp_path, setting,
                                                              message):
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": setting}))
    uri = open_document(client, tmp_path / "a.py", TWO_RUNS)
    assert apply(TWO_RUNS, await format_document(client, uri)) == marlet.format_str(TWO_RUNS)
    assert any(message in m.message for m in client.messages), client.messages


@pytest.mark.asyncio
@pytest.mark.parametrize("files, name, text, message", [
    ({".gitignore": "generated/\n"}, "generated/a.py", TWO_RUNS, "matches a .gitignore file"),
    ({"pyproject.toml": "[tool.marlet]\nforce-exclude = 'legacy'\n"}, "legacy.py", TWO_RUNS,
     "matches --force-exclude"),
    ({"pyproject.toml": "[tool.marlet]\nextend-exclude = 'vendor/'\n"}, "vendor/a.py",
     TWO_RUNS, "matches --extend-exclude"),
    ({}, "broken.py", "x = 1\nfoo = (\n", "cannot parse source: 2:7: '(' was never closed"),
    ({"pyproject.toml": "[tool.marlet]\nfast = 1\n"}, "a.py", TWO_RUNS,
     "[tool.marlet] fast must be a bool"),
])
async def test_a_document_left_alone_gets_no_edits_and_one_message(client, tmp_path, files,
                                                                  name, text, message):
    project = tmp_path / "project"
    (project / ".git").mkdir(parents=True)
    for file, content in files.items():
        (project / file).write_text(content)
    uri = open_document(client, project / name, text)
    assert not await format_document(client, uri)
    assert len(client.messages) == 1 and message in client.messages[0].message
    assert client.messages[0].type == types.MessageType.Error
    # The server goes on serving.
    other = open_document(client, tmp_path / "elsewhere" / "ok.py", TWO_RUNS)
    assert apply(TWO_RUNS, await format_document(client, other)) == marlet.format_str(TWO_RUNS)


@pytest.mark.asyncio
@pytest.mark.parametrize("saved", [True, False])
async def test_a_document_is_formatted_as_the_editor_holds_it(client, tmp_path, saved):
    uri = (tmp_path / "a.py").as_uri() if saved else "untitled:Untitled-1"
    client.text_document_did_open(types.DidOpenTextDocumentParams(
        text_document=types.TextDocumentItem(uri=uri, language_id="python", version=1,
                                             text="x = 1\nfoo = (\n")))
    assert not await format_document(client, uri)  # broken as it stands
    # The user types 22 over the bracket: an incremental change, as editors send them.
    client.text_document_did_change(types.DidChangeTextDocumentParams(
        text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=2),
        content_changes=[types.TextDocumentContentChangePartial(
            range=types.Range(start=types.Position(line=1, character=6),
                              end=types.Position(line=1, character=7)), text="22")]))
    text = "x = 1\nfoo = 22\n"
    assert apply(text, await format_document(client, uri)) == "x   = 1\nfoo = 22\n"


@pytest.mark.asyncio
async def test_messages_can_go_to_the_log_instead(client, tmp_path):
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"show-messages": False}))
    uri = open_document(client, tmp_path / "broken.py", "foo = (\n")
    assert not await format_document(client, uri)
    assert not client.messages
    assert any("cannot format" in m.message for m in client.log_messages)


@pytest.mark.asyncio
async def test_documents_that_are_not_python_are_left_alone(client, tmp_path):
    uri = open_document(client, tmp_path / "notes.txt", TWO_RUNS, language="plaintext")
    assert not await format_document(client, uri)
    assert not client.messages


@pytest.mark.asyncio
async def test_notebook_cells_follow_the_notebook_rules(client, tmp_path):
    notebook_uri = (tmp_path / "book.ipynb").as_uri()
    cells = {f"{notebook_uri}#cell{i}": text for i, text in enumerate(
        ["x = 1\nfoo = 22", "%time x = 1\nfoo = 22", "# a note"])}
    client.notebook_document_did_open(types.DidOpenNotebookDocumentParams(
        notebook_document=types.NotebookDocument(
            uri=notebook_uri, notebook_type="jupyter-notebook", version=1,
            cells=[types.NotebookCell(kind=types.NotebookCellKind.Code, document=uri)
                   for uri in cells]),
        cell_text_documents=[types.TextDocumentItem(uri=uri, language_id="python", version=1,
                                                    text=text)
                             for uri, text in cells.items()]))
    code, magic, _ = cells
    assert apply(cells[code], await format_document(client, code)) == "x   = 1\nfoo = 22"
    # IPython syntax: left alone, as the command does, and said only in the log.
    assert not await format_document(client, magic)
    assert not client.messages
    assert "not plain Python" in client.log_messages[-1].message


def exchange(messages: list[dict]) -> subprocess.CompletedProcess:
    """Runs the server with these messages on its standard input, framed as the protocol
    frames them, and waits for it to end."""
    data = b"".join(
        b"Content-Length: %d\r\n\r\n%s" % (len(body), body)
        for body in (json.dumps({"jsonrpc": "2.0", **m}).encode() for m in messages))
    return subprocess.run(SERVER, input=data, capture_output=True, timeout=60)


@pytest.mark.parametrize("shutdown, code", [(True, 0), (False, 1)])
def test_exit_ends_the_server_with_the_code_the_protocol_asks_for(shutdown, code):
    messages = [{"id": 1, "method": "initialize", "params": {"capabilities": {}}},
                {"method": "initialized", "params": {}}]
    if shutdown:
        messages.append({"id": 2, "method": "shutdown"})
    messages.append({"method": "exit"})
    result = exchange(messages)
    assert result.returncode == code, result.stderr
    assert b"Traceback" not in result.stderr


def test_without_the_server_extra_it_says_what_to_install():
    # pygls hidden, as in an environment without the extra.
    result = subprocess.run([sys.executable, "-c", "import sys; sys.modules['pygls'] = None; "
                             "from marlet.__main__ import serve; sys.exit(serve())"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 2 and "Traceback" not in result.stderr
    assert result.stderr.count("\n") == 1 and "pip install 'marlet[server]'" in result.stderr


@pytest.mark.asyncio
async def test_the_layout_and_line_length_settings_reach_the_server(client, tmp_path):
    text = "x = f(a,b)\nfoo = f(c,d)\nlonger_name = 1\n"
    uri = open_document(client, tmp_path / "a.py", text)
    assert apply(text, await format_document(client, uri)) == marlet.format_str(text)
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": {"layout": "tokens"}}))
    assert apply(text, await format_document(client, uri)) == marlet.format_str(
        text, layout="tokens")
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": {"line-length": 14}}))
    assert apply(text, await format_document(client, uri)) == marlet.format_str(
        text, line_length=14)
    (tmp_path / "pyproject.toml").write_text("[tool.black]\nline-length = 14\n")
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": {}}))
    assert apply(text, await format_document(client, uri)) == marlet.format_str(
        text, line_length=14)


@pytest.mark.asyncio
@pytest.mark.parametrize("formatter", ["black", "ruff"])
@pytest.mark.parametrize("text, marlet_table", [
    ("x=1\nfoo  =  22\n\n\ndef f():\n    pass\n", ""),
    ("x=1\r\nfoo  =  22\r\n", ""),                          # line ends kept
    ("x=1\nfoo  =  22", ""),                                  # no final newline
    ("a = {'k':1,\n 'longer':  2}\nx=1\nfoo = 22\n", 'add-fmt-tag = true\n'),
    # a fenced run edited in the editor: formatted again, then aligned and fenced anew
    ("#             fmt: off\nx   = 1\nfoo = 22\nbarbaz=3\n#             fmt: on\n",
     'add-fmt-tag = true\n'),
    ("def f(a: int=1, bbbb: str='x'):\n    return a\n", 'align = ["annotations", "defaults"]\n'),
])
async def test_the_formatting_edit_gives_what_the_command_writes(client, tmp_path, formatter,
                                                                 text, marlet_table):
    (tmp_path / "pyproject.toml").write_text(
        f'[tool.marlet]\nformatter = "{formatter}"\n{marlet_table}'
        "[tool.black]\nline-length = 30\n[tool.ruff]\nline-length = 30\n")
    path = tmp_path / "a.py"
    path.write_bytes(text.encode())
    done = subprocess.run([sys.executable, "-m", "marlet", "--no-cache", str(path)],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    written = path.read_bytes().decode()
    assert written != text
    uri = open_document(client, tmp_path / "a.py", text)
    assert apply(text, await format_document(client, uri)) == written


@pytest.mark.asyncio
@pytest.mark.parametrize("formatter", ["black", "ruff"])
async def test_one_formatting_provider_runs_the_formatter_then_the_alignment(client, tmp_path,
                                                                           formatter):
    text = "x=1\nfoo  =  22\n\n\ndef f():\n    pass\n\n\na={'k':1}\nlonger={'kk':2}\n"
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(
        settings={"marlet": {"formatter": formatter}}))
    uri = open_document(client, tmp_path / "a.py", text)
    path = str(tmp_path / "a.py")
    whole = marlet.format_str(text, formatter=formatter, path=path)
    assert whole.startswith("x   = 1\nfoo = 22\n")
    assert apply(text, await format_document(client, uri)) == whole
    # A range: the formatter formats those lines, and only their runs are aligned.
    edits = await client.text_document_range_formatting_async(
        types.DocumentRangeFormattingParams(
            text_document=types.TextDocumentIdentifier(uri=uri),
            range=types.Range(start=types.Position(line=8, character=0),
                              end=types.Position(line=10, character=0)),
            options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    ranged = apply(text, edits)
    assert ranged == marlet.format_str(text, formatter=formatter, path=path,
                                       line_ranges=[(9, 10)])
    assert ranged.startswith("x=1\nfoo  =  22\n")
    assert ranged.endswith("\na      = {\"k\": 1}\nlonger = {\"kk\": 2}\n")
    # A document the formatter refuses: no edits, and its reason in one message.
    bad = open_document(client, tmp_path / "bad.py", "x = (1,\n")
    assert not await format_document(client, bad)
    assert any(m.message.startswith(f"error: cannot format {tmp_path / 'bad.py'}: ")
               for m in client.messages)
