# flags: --add-fmt-tag
x = 1
yy = 2
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a = 1
bbb = 2
# output
#             fmt: off
x  = 1
yy = 2
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a   = 1
bbb = 2
#             fmt: on
