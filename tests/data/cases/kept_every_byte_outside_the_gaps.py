x = f(a ,b)   
foo  =  [1,2]
# output
x   = f(a ,b)   
foo =  [1,2]
