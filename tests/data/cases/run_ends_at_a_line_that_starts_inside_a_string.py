x = '''a
'''
foo = 2
