#pragma once

#include <QDialog>

namespace zembra {

// Shows a window modally and gives its result (QDialog::Accepted or Rejected). The seam in
// front of every modal window of the program, so that tests can drive them without a modal
// event loop.
class DialogRunner {
  public:
    virtual ~DialogRunner() = default;
    virtual int run(QDialog& dialog) = 0;
};

class ModalDialogRunner : public DialogRunner {
  public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace zembra
