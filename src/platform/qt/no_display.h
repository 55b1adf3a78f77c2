#pragma once

namespace zembra {

// While it lives (around the construction of a QGuiApplication or QApplication), a platform
// that cannot start ends the program with one line naming the display and exit status 1,
// where Qt would abort (status 134) advising to reinstall. Qt's own messages of the failed
// start are held back and printed only if the start fails for another reason.
class NoDisplayExit {
  public:
    explicit NoDisplayExit(const char* program);
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;
};

}  // namespace zembra
