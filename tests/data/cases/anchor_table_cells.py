C = [
    ("add", 1, 2, 3),
    ("subtract", 5, 3, 2),
    ("mul", 2, 3, 16),
]
# output
C = [
    ("add",      1, 2,  3),
    ("subtract", 5, 3,  2),
    ("mul",      2, 3, 16),
]
