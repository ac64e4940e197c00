# flags: --add-fmt-tag
x = 1
yy = 2
w = 3
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a = 1
bbb = 2
cc = 3

c = 1
dddd = 2
ee = 3
f = 4
# output
x = 1
yy = 2
w = 3
zzzzzzzzzzzzzzzzzzzz = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
a = 1
bbb = 2
cc = 3

#             fmt: off
c    = 1
dddd = 2
ee   = 3
f    = 4
#             fmt: on
