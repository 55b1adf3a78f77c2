// See message_box.h.
