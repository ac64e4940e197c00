a, lambda: 1
bb, lambda: 2

x if y else lambda: 1
ccc if y else lambda: 1
