# flags: --add-fmt-tag --line-length=49
check(a) # no arguments
check(a, 1) # wrong type (not iterable)
check(a, 'abc', 'a') # wrong type
check(a, 'abc', 2, 3) # too many
# output
check(a) # no arguments
check(a, 1) # wrong type (not iterable)
check(a, 'abc', 'a') # wrong type
check(a, 'abc', 2, 3) # too many
