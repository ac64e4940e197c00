# Sourced by the CI scripts: interpreter VERSION prints the newest installed CPython of that
# minor version (pyenv's, else one on PATH), or nothing.
interpreter() {
  local prefix
  if command -v pyenv >/dev/null && prefix=$(pyenv prefix "$1" 2>/dev/null); then
    echo "$prefix/bin/python$1"
  elif command -v "python$1" >/dev/null; then
    command -v "python$1"
  fi
}
