x = 1
print(x)
foo = 2
