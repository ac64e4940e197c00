x = 1
# note
foo = 2
