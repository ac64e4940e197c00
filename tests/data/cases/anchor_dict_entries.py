d = {
    "red": 1,
    "green": 22,
}
# output
d = {
    "red":   1,
    "green": 22,
}
