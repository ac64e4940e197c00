COLORS = {
    "red": (255, 0, 0),
    "green": (0, 128, 0),
}
# output
COLORS = {
    "red":   (255,   0, 0),
    "green": (0,   128, 0),
}
