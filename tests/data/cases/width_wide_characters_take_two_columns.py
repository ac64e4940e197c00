名前 = 1
foo = 2
# output
名前 = 1
foo  = 2
