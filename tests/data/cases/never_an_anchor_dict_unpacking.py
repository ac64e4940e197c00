d = {
    "a": 1,
    **rest,
    "bbb": 2,
}
