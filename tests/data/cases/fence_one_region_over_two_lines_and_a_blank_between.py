# flags: --add-fmt-tag
x = 1
yyyy = 2

call(a)
a = 1
bbbb = 2


cccc = 3
d = 4
call(a)
call(b)
call(c)
e = 5
ffff = 6
# output
#             fmt: off
x    = 1
yyyy = 2

call(a)
a    = 1
bbbb = 2


cccc = 3
d    = 4
#             fmt: on
call(a)
call(b)
call(c)
#             fmt: off
e    = 5
ffff = 6
#             fmt: on
