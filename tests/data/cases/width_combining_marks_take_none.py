é = 1
foo = 2
# output
é   = 1
foo = 2
