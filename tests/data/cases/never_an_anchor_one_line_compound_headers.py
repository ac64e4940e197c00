match op:
    case "+": return a + b
    case "add": return a + b
if x: y = 1
if yyy: zz = 2
while a: b = 1
with ccc: d = 2
