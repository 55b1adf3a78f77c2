#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembra {

// DOS attribute bits as the archive stores them in ExternalAttributes.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// What a directory search reports of one entry.
struct SearchRecord {
    std::string name;         // the entry's own name, without folder
    uint64_t size = 0;        // 0 for folders
    uint32_t attributes = 0;  // DOS bits: see dosAttributes
    std::time_t modified = 0;
    bool isDirectory = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The DOS bits of a file-system object: 0x10 for a folder, 0x20 for a file, plus 0x01 when
// its owner may not write it and 0x02 when its name starts with ".".
uint32_t dosAttributes(const std::string& name, mode_t mode);

// Looks path up as a directory search would: files and folders of every kind (symbolic links
// followed). Nothing when it does not exist, is neither a regular file nor a folder, or ends
// in "/" (a search names entries, never a folder's inside); reason, when given, then says
// which ("no such file or folder", "is a FIFO (named pipe), not a regular file", ...).
std::optional<SearchRecord> findFile(const std::string& path, std::string* reason = nullptr);

// A name a search met and passed over, and why.
struct SearchPassedOver {
    std::string path;
    std::string reason;
};

// The path with each component replaced by its short 8.3 alias. Linux file systems have no
// aliases, so this is the path as given.
std::string shortPathName(const std::string& path);

// One open directory search: the entries of one folder, read once when it is opened, and the
// current one.
class TSearchData {
  public:
    // Opens the search; closed() is true at once when the folder cannot be read.
    explicit TSearchData(std::string folder);

    const std::string& folder() const { return folder_; }  // ends in "/", or empty: "."
    bool closed() const { return next_ > names_.size(); }
    // Moves to the next entry that can be looked up; false when there is none left. Each
    // entry passed over (not a file or folder, or not to be looked up) goes to passed, when
    // given, with its name and why.
    bool findNext(
        const std::function<void(const std::string& name, std::string reason)>& passed = nullptr);
    // Why the folder could not be searched (an errno value), when closed() at once.
    int error() const { return error_; }
    const SearchRecord& current() const { return current_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

  private:
    std::string folder_;
    std::vector<std::string> names_;
    size_t next_ = 0;
    SearchRecord current_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int error_ = 0;
};

// Walks a folder depth-first for files whose names match a mask, in the order in which the
// file system lists each folder. Hidden and read-only files are included; folders are never
// returned; with recurse, subfolders are entered where they are listed, except those whose
// names start with "." and those that cannot be read (passed over). There is no depth limit; a
// folder already being walked higher up (a symbolic-link loop) is not entered again. The
// process's current folder is never changed.
class TDirSearch {
  public:
    TDirSearch(const std::string& folder, bool recurse, const std::string& mask);

    // The full name of the next matching file (the folder as given, subfolder names joined
    // with "/"), or empty when the walk is over. record, when given, receives its search
    // record.
    std::string next(SearchRecord* record = nullptr);
    // What the walk so far passed over that it would have returned or entered: entries of a
    // matching name that are no regular file or cannot be looked up (dangling links, paths too
    // long, FIFOs), and folders that cannot be searched.
    const std::vector<SearchPassedOver>& passedOver() const { return passedOver_; }

  private:
    bool onStack(dev_t device, ino_t inode) const;
    void findNext(TSearchData& search);
    void passedFolder(const TSearchData& search);

    std::vector<TSearchData> stack_;
    std::string mask_;
    bool recurse_;
    std::vector<SearchPassedOver> passedOver_;
};

}  // namespace zembra
