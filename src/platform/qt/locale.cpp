// See locale.h.
