// The progress window as the outer package run drives it: the seam between the run and the
// front ends (the main window's progress form, zembra-pack's terminal).
#pragma once

#include <string>

namespace zembra {

class OuterProgress {
  public:
    virtual ~OuterProgress() = default;

    virtual void setLabel(const std::string& text) = 0;
    // The bar runs from 0 to maximum.
    virtual void setRange(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    // The user asked to stop; read between disks only.
    virtual bool cancelled() const = 0;
    // Disks finished in this run.
    virtual int zippedDisks() const = 0;
    virtual void setZippedDisks(int disks) = 0;
    // Lets the front end handle what is pending (repaint, the Cancel button) while a ZIP is
    // written.
    virtual void processEvents() = 0;
};

}  // namespace zembra
