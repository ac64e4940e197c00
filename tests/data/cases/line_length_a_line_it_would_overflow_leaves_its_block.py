# flags: --line-length=9
x = 1
foo = 2
longer = 3

x = 1
foo = 2
# output
x = 1
foo = 2
longer = 3

x   = 1
foo = 2
