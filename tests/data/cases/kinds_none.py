# flags: --align ""
x = 1  # one
foo = 22  # two
name: str
timeout: float = 1.5
