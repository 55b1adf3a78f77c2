// See folder_picker.h.
