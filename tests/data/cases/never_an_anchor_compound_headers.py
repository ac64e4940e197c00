if a:
    pass
elif bbb:
    pass
