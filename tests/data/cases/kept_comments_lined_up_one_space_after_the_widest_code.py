NORMAL     = 0x00 # dim
BRIGHT_BG  = 0x8  # bright
