# flags: --layout=tokens
q="
qq="\H        
# output
q  = "
qq = "\H
