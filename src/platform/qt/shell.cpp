// See shell.h.
