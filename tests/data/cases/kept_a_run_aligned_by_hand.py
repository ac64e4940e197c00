x       = 1    # one
foo     = 22   # two
bar_baz = 333  # three
