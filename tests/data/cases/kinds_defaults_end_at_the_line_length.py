# flags: --line-length 40 --align assignments,annotations,dict-values,tables,comments,defaults
class Config:
    name: str = "x"
    timeout: float | None = None
    greeting: str = "hello, hello"
    retries: int = 5
    user: str = "guest"
# output
class Config:
    name:     str          = "x"
    timeout:  float | None = None
    greeting: str = "hello, hello"
    retries:  int = 5
    user:     str = "guest"
