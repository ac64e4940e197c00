NORMAL = 0x00 # dim
BRIGHT = 0x08   # bright
# output
NORMAL = 0x00  # dim
BRIGHT = 0x08  # bright
