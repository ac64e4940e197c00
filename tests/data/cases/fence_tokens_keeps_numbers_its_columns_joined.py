# flags: --layout tokens --add-fmt-tag
class T:
    def f(self):
        self.assertEqual(format(1 + 3j, ""), str(1 + 3j))
        self.assertEqual(format(1.5 + 3.5j, ""), str(1.5 + 3.5j))
        self.assertEqual(format(3j, ""), str(3j))
        self.assertEqual(format(3.2j, ""), str(3.2j))
        self.assertEqual(format(3 + 0j, ""), str(3 + 0j))
        self.assertEqual(format(3.2 + 0j, ""), str(3.2 + 0j))
# output
class T:
    def f(self):
        #             fmt: off
        self . assertEqual(format(1  +3j  , ""), str(1  +3j  ))
        self . assertEqual(format(1.5+3.5j, ""), str(1.5+3.5j))
        self . assertEqual(format(3j  , ""), str(3j  ))
        self . assertEqual(format(3.2j, ""), str(3.2j))
        self . assertEqual(format(3  +0j, ""), str(3  +0j))
        self . assertEqual(format(3.2+0j, ""), str(3.2+0j))
        #             fmt: on
