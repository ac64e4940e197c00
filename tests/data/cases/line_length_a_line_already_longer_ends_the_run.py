x = 1
yy = 2
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a = 1
bbb = 2
# output
x  = 1
yy = 2
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a   = 1
bbb = 2
