# flags: --layout=tokens --add-fmt-tag
#
#
x = 1
