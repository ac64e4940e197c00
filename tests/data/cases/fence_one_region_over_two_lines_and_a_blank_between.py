# flags: --add-fmt-tag
x = 1
yy = 2

call(a)
a = 1
bbb = 2


ccc = 3
d = 4
call(a)
call(b)
call(c)
e = 5
fff = 6
# output
#             fmt: off
x  = 1
yy = 2

call(a)
a   = 1
bbb = 2


ccc = 3
d   = 4
#             fmt: on
call(a)
call(b)
call(c)
#             fmt: off
e   = 5
fff = 6
#             fmt: on
