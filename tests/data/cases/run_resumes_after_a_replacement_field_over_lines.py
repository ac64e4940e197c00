msg = f"""{
    x
}"""
a = 1
bbb = 2
text = f"""
{x!r:>{
    width}}
"""
c = 1
dd = 2
# output
msg = f"""{
    x
}"""
a   = 1
bbb = 2
text = f"""
{x!r:>{
    width}}
"""
c  = 1
dd = 2
