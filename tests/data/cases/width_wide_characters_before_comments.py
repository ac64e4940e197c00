f('名前')  # a
longer(1)  # b
