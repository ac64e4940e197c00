# flags: --align dict-values
COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}
CASES = [
    ("add", 1, 2),
    ("subtract", 5, 3),
]
# output
COLORS = {
    "red":   (255, 0, 0),
    "green": (0, 128, 0),
}
CASES = [
    ("add", 1, 2),
    ("subtract", 5, 3),
]
