x == 1
foo == 22
