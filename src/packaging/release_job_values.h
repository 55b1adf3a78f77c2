/*
 * Keeps a release job's inputs and outputs in plain public members behind the interface the model
 * works against, so a job can run without a window. The caller fills the members, the model reads
 * them through the getters and writes names, texts and option lists back through the setters and
 * list references. Nothing is checked or signalled on a change, so the members show what was
 * written last.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "info/tag_rows.h"
#include "packaging/release_job_fields.h"

namespace zembra {

// A drop-down list without a window: its captions and the selected index.
class ValueOptionList : public OptionList {
  public:
    void clear() override {
        // The selection goes with the captions, as a kept index would point into whatever list is
        // filled in next.
        captions.clear();
        selected = -1;
    }
    void addCaption(const std::string& caption) override { captions.push_back(caption); }
    // As a list does, an index outside the captions selects nothing.
    void selectIndex(int index) override {
        // The cast keeps the comparison signed, so -1 cannot wrap to a large value. With three
        // captions 0 to 2 are taken, while 3 or -1 gives -1; captions therefore have to be added
        // before one is selected.
        selected = index >= 0 && index < static_cast<int>(captions.size()) ? index : -1;
    }

    std::vector<std::string> captions;
    // -1 while nothing is selected. A direct write to this member skips the range check in
    // selectIndex.
    int selected = -1;
};

class ValueOptionText : public OptionText {
  public:
    void setText(const std::string& newText) override { text = newText; }
    std::string text;
};

// The release job held in plain values: zembra-pack's job, and the model's tests.
class ReleaseJobValues : public ReleaseJobFields {
  public:
    std::string sourceFolder() const override { return source; }
    std::string baseFolder() const override { return base; }
    std::string targetFolder() const override { return target; }
    void setTargetFolder(const std::string& folder) override { target = folder; }
    std::string innerName() const override { return inner; }
    void setInnerName(const std::string& name) override { inner = name; }
    std::string outerName() const override { return outer; }
    void setOuterName(const std::string& name) override { outer = name; }
    bool recurse() const override { return recurseFolders; }
    bool copyNfoToBaseFolder() const override { return copyNfo; }
    bool writeSfv() const override { return sfv; }

    // The lists are handed out by reference, and the index getters below read the same objects, so
    // a selection made through the reference counts at once.
    OptionList& volumeSizeList() override { return volumeSizes; }
    OptionList& compressionList() override { return compressions; }
    OptionText& otherOptionsField() override { return otherOptionsText; }
    int volumeSizeIndex() const override { return volumeSizes.selected; }
    int compressionIndex() const override { return compressions.selected; }
    std::string otherOptions() const override { return otherOptionsText.text; }

    // Only records the request. Nothing here raises the archiver selection in the model, so
    // whoever drives the job has to act on selectedArchiver.
    void selectArchiverButton(Archiver archiver) override { selectedArchiver = archiver; }

    TagRows& tags() override { return tagRows; }
    TextLines releaseNotes() const override { return releaseNotesLines; }
    TextLines installNotes() const override { return installNotesLines; }
    TextLines nfoText() const override { return nfo; }
    void setNfoText(const TextLines& lines) override { nfo = lines; }
    TextLines fileIdDizText() const override { return fileIdDiz; }
    void setFileIdDizText(const TextLines& lines) override { fileIdDiz = lines; }

    std::string source;
    std::string base;
    std::string target;
    std::string inner;
    std::string outer;
    bool recurseFolders = true;
    bool copyNfo = false;
    bool sfv = false;
    ValueOptionList volumeSizes;
    ValueOptionList compressions;
    ValueOptionText otherOptionsText;
    std::optional<Archiver> selectedArchiver;
    TagRows tagRows;
    TextLines releaseNotesLines;
    TextLines installNotesLines;
    TextLines nfo;
    TextLines fileIdDiz;
};

}  // namespace zembra
