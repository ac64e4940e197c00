# flags: --layout=tokens
ok(p.match(s2, 10000, 10000 + len(s)))
ok(p.fullmatch(s2, 10000, 10000 + len(s)))
# output
ok(p . match    (s2, 10000, 10000+ len(s)))
ok(p . fullmatch(s2, 10000, 10000+ len(s)))
