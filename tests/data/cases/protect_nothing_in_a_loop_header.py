# flags: --add-fmt-tag
for k in {
    'a': 1,
    'bbb': 2,
}:
    pass
