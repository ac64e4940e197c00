# flags: --add-fmt-tag
x = 1
yyyy = 2
zz = 3

call(a)
a = 1
bbbb = 2
cc = 3


cccc = 3
d = 4
ee = 5
call(a)
call(b)
call(c)
e = 5
ffff = 6
gg = 7
# output
#             fmt: off
x    = 1
yyyy = 2
zz   = 3

call(a)
a    = 1
bbbb = 2
cc   = 3


cccc = 3
d    = 4
ee   = 5
#             fmt: on
call(a)
call(b)
call(c)
#             fmt: off
e    = 5
ffff = 6
gg   = 7
#             fmt: on
