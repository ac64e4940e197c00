# flags: --add-fmt-tag
x = 1
yyyy = 2
zz = 3
w = 0

call(a)
a = 1
bbbb = 2
cc = 3
h = 4


cccc = 3
d = 4
ee = 5
k = 6
call(a)
call(b)
call(c)
e = 5
ffff = 6
gg = 7
m = 8
# output
#             fmt: off
x    = 1
yyyy = 2
zz   = 3
w    = 0

call(a)
a    = 1
bbbb = 2
cc   = 3
h    = 4


cccc = 3
d    = 4
ee   = 5
k    = 6
#             fmt: on
call(a)
call(b)
call(c)
#             fmt: off
e    = 5
ffff = 6
gg   = 7
m    = 8
#             fmt: on
