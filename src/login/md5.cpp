// filled in by the login work
