# flags: --align comments
x = 1  # one
foo = 22  # two
COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}
# output
x = 1     # one
foo = 22  # two
COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}
