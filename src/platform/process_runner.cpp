// Child processes without a shell.
