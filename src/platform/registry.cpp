// Registry store: see registry.h.
