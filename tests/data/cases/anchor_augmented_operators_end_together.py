n += 1
count -= 1
total //= 2
# output
n      += 1
count  -= 1
total //= 2
