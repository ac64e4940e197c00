# flags: --layout=tokens --add-fmt-tag
x = 1 \
# a
# a
y = 2
