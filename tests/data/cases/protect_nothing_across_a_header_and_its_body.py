# flags: --add-fmt-tag
if x:  # a
    y = 1  # bb
