host: str
port: int = 8080
user_name: str | None = None
# output
host:      str
port:      int = 8080
user_name: str | None = None
