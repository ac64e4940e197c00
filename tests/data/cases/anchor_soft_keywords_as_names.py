match = re.match(p, s)
case = 1
case: int
matches: str
case[x]: int = 1
cases: list[int] = []
# output
match = re.match(p, s)
case  = 1
case:    int
matches: str
case[x]: int = 1
cases:   list[int] = []
