x = 1  # a
foo = 22  # b
# output
x   = 1   # a
foo = 22  # b
