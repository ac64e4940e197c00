n = 0
count += 1
# output
n      = 0
count += 1
