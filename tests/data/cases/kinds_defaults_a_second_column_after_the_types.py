# flags: --align assignments,annotations,dict-values,tables,comments,defaults
class Config:
    host: str
    port: int = 8080
    user_name: str | None = None
    retries: int = 5  # attempts


def connect(
    host: str,
    port: int = 8080,
    timeout: float | None = None,
    *,
    user: str = "guest",
) -> None:
    pass
# output
class Config:
    host:      str
    port:      int        = 8080
    user_name: str | None = None
    retries:   int        = 5  # attempts


def connect(
    host:    str,
    port:    int          = 8080,
    timeout: float | None = None,
    *,
    user:    str          = "guest",
) -> None:
    pass
