"""A real editor: Neovim's built-in LSP client formats a buffer through `marlet-server` and
writes it; the file is then what the command writes for the same text."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

NVIM = shutil.which("nvim")
# CI installs Neovim and says so; elsewhere the test needs it on PATH.
pytestmark = pytest.mark.skipif(NVIM is None and not os.environ.get("MARLET_REQUIRE_NVIM"),
                                reason="nvim is not installed")

# Starts the server for the buffer, writes it with format on save and quits;
# any failure is written to the status file and ends Neovim with status 1. Neovim 0.7 has
# start_client and formatting_sync; 0.8 and later have buf.format.
INIT = r"""
local status_file = vim.env.MARLET_NVIM_STATUS
local function finish(message)
  local f = io.open(status_file, "w")
  f:write(message)
  f:close()
  vim.cmd(message == "ok" and "qall!" or "cquit! 1")
end
local function run()
  local buffer = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = "marlet",
    cmd = vim.fn.json_decode(vim.env.MARLET_NVIM_CMD),
    root_dir = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(buffer), ":h"),
    init_options = vim.fn.json_decode(vim.env.MARLET_NVIM_OPTIONS),
  })
  assert(id, "the server did not start")
  assert(vim.lsp.buf_attach_client(buffer, id), "the buffer could not be attached")
  local ready = vim.wait(20000, function()
    local client = vim.lsp.get_client_by_id(id)
    return client ~= nil and client.server_capabilities ~= nil
      and client.server_capabilities.documentFormattingProvider ~= nil
  end, 20)
  assert(ready, "the server did not initialize")
  vim.api.nvim_create_autocmd("BufWritePre", { buffer = buffer, callback = function()
    if vim.lsp.buf.format then
      vim.lsp.buf.format({ bufnr = buffer, timeout_ms = 20000 })
    else
      vim.lsp.buf.formatting_sync(nil, 20000)
    end
  end })
  vim.cmd("write")
  vim.lsp.stop_client(id)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
end
-- The file named on the command line is loaded after this file runs; `nested`, so that the
-- write fires BufWritePre.
vim.api.nvim_create_autocmd("VimEnter", { nested = true, callback = function()
  local ok, err = pcall(run)
  finish(ok and "ok" or tostring(err))
end })
"""

SOURCE = """\
class Config:
    host: str
    port_number: int = 8080
    user: str = ""
    retries: int = 3

    def __init__(self, host, port):
        self.host = host
        self.port_number = port  # the port
        self.timeout = 30  # seconds


COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}
"""


# SOURCE as Black would not leave it.
UNFORMATTED = (SOURCE.replace("port_number: int = 8080", "port_number:int=8080")
               .replace('"red": (255, 0, 0),\n    ', "'red':(255,0,0),")
               .replace("self.timeout = 30", "self.timeout=30"))


@pytest.mark.parametrize("options, args, black", [
    ({}, [], False),
    ({"add-fmt-tag": True}, ["--add-fmt-tag"], False),
    # One formatter on save: the buffer is Black's formatting plus the alignment.
    ({"formatter": "black"}, [], True),
    ({"formatter": "black", "add-fmt-tag": True}, ["--add-fmt-tag"], True),
])
def test_neovim_formats_on_save_as_the_command_writes(tmp_path, options, args, black):
    (tmp_path / "pyproject.toml").write_text("[tool.marlet]\n")
    source = UNFORMATTED if black else SOURCE
    edited = tmp_path / "edited.py"
    edited.write_text(source)
    expected = tmp_path / "expected.py"
    expected.write_text(source)
    if black:
        subprocess.run([sys.executable, "-m", "black", "-q", str(expected)], check=True,
                       capture_output=True, timeout=60)
    subprocess.run([sys.executable, "-m", "marlet", *args, str(expected)], check=True,
                   capture_output=True, timeout=60)
    assert expected.read_text() != source  # something to format

    (tmp_path / "init.lua").write_text(INIT)
    status = tmp_path / "status"
    home = tmp_path / "home"
    env = {
        "PATH": str(Path(sys.executable).parent) + ":/usr/bin:/bin",
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / "config"),
        "XDG_DATA_HOME": str(home / "data"),
        "XDG_STATE_HOME": str(home / "state"),
        "XDG_CACHE_HOME": str(home / "cache"),
        "MARLET_NVIM_STATUS": str(status),
        "MARLET_NVIM_CMD": json.dumps(
            [sys.executable, "-c", "import sys; from marlet.__main__ import serve; "
             "sys.exit(serve())"]),
        "MARLET_NVIM_OPTIONS": json.dumps(options or {"layout": "anchors"}),
    }
    try:
        done = subprocess.run(
            [NVIM, "--headless", "-n", "-i", "NONE", "--noplugin", "-u", str(tmp_path / "init.lua"),
             str(edited)],
            cwd=tmp_path, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=90)
    except subprocess.TimeoutExpired:
        pytest.fail("nvim did not finish within 90 s")
    message = status.read_text() if status.exists() else "(no status)"
    assert (done.returncode, message) == (0, "ok"), done.stderr.decode(errors="replace")
    assert edited.read_text() == expected.read_text()
