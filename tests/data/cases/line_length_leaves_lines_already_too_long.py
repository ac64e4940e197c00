# flags: --line-length=5
x = 1
foo = 2
longer = 3
