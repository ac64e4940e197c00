# flags: --add-fmt-tag --line-length=49
check(False, 'abc') # circled digit one
check(False, 'ab') # vulgar fraction one quarter
check(True, 'a') # arabic-indic digit zero
# output
check(False, 'abc') # circled digit one
check(False, 'ab') # vulgar fraction one quarter
check(True, 'a') # arabic-indic digit zero
