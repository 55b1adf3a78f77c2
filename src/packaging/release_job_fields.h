// The seams between the release-job model and its front ends (the main window, zembra-pack).
#pragma once

#include <string>

#include "archivers/archiver_compression.h"
#include "archivers/option_list.h"
#include "info/info_text.h"

namespace zembra {

class TagRows;

// The release job as its front end holds it: the packaging tab's fields, the tag rows, the
// notes and the two description texts. The model reads the fields afresh whenever a step
// needs them, so what the user changed in between counts.
class ReleaseJobFields {
  public:
    virtual ~ReleaseJobFields() = default;

    virtual std::string sourceFolder() const = 0;
    virtual std::string baseFolder() const = 0;
    virtual std::string targetFolder() const = 0;
    virtual void setTargetFolder(const std::string& folder) = 0;
    virtual std::string innerName() const = 0;
    virtual void setInnerName(const std::string& name) = 0;
    virtual std::string outerName() const = 0;
    virtual void setOuterName(const std::string& name) = 0;
    virtual bool recurse() const = 0;
    virtual bool copyNfoToBaseFolder() const = 0;
    // Whether the outer package writes "<outer name>.sfv" beside the ZIPs.
    virtual bool writeSfv() const { return false; }

    // The archiver's option lists and other-options field, as the driver fills them.
    virtual OptionList& volumeSizeList() = 0;
    virtual OptionList& compressionList() = 0;
    virtual OptionText& otherOptionsField() = 0;
    // -1 when nothing is selected.
    virtual int volumeSizeIndex() const = 0;
    virtual int compressionIndex() const = 0;
    virtual std::string otherOptions() const = 0;

    // Selects the archiver's button from code. The window raises the archiver selection for
    // it, as a click would.
    virtual void selectArchiverButton(Archiver archiver) = 0;

    virtual TagRows& tags() = 0;
    // The notes line by line as their editors show them (UTF-8).
    virtual TextLines releaseNotes() const = 0;
    virtual TextLines installNotes() const = 0;
    // The description texts (CP437 bytes), one entry per editor line.
    virtual TextLines nfoText() const = 0;
    virtual void setNfoText(const TextLines& lines) = 0;
    virtual TextLines fileIdDizText() const = 0;
    virtual void setFileIdDizText(const TextLines& lines) = 0;
};

}  // namespace zembra
