// Settings store: see reg_storage.h.
