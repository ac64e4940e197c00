P = [
    Point(1, -20),
    Point(300, 4),
]
# output
P = [
    Point(1,   -20),
    Point(300,   4),
]
