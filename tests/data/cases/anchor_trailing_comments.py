run(x)  # one
stop(x, y)  # all
# output
run(x)      # one
stop(x, y)  # all
