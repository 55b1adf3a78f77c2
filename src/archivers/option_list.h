#pragma once

#include <string>

namespace zembra {

// A drop-down list of the packaging tab as the archiver drivers fill it.
class OptionList {
  public:
    virtual ~OptionList() = default;

    // Between the two the list need not repaint.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}

    virtual void clear() = 0;
    virtual void addCaption(const std::string& caption) = 0;
    // An index of an entry, or -1 for no selection.
    virtual void selectIndex(int index) = 0;
};

// The packaging tab's other-options field.
class OptionText {
  public:
    virtual ~OptionText() = default;
    virtual void setText(const std::string& text) = 0;
};

}  // namespace zembra
