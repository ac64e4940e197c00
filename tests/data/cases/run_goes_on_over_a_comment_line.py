x = 1
# note
foo = 2
# output
x   = 1
# note
foo = 2
