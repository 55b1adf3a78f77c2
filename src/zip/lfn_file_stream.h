#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

namespace zembra {

// A stream operation that failed: "Seek error", "Invalid seek origin (n)", or a read or write
// that the file refused, naming the file and the system's reason.
class StreamError : public Error {
  public:
    using Error::Error;
};

// The file of a stream could not be opened or created: 'Cannot open file "name". reason'.
class FileOpenError : public StreamError {
  public:
    using StreamError::StreamError;
};

enum class FileOpenMode {
    Create,         // make the file, emptying an existing one; read and write
    ReadShared,     // read; others may read and write
    ReadDenyWrite,  // read; others may only read (advisory on Linux: nothing is locked)
};

enum class SeekOrigin : int { Beginning = 0, Current = 1, End = 2 };

// A seekable byte stream over one file with a buffer between its users and the file, of
// 8,192 bytes unless the opener asks for more. Reads are served from the buffer and refill it
// with one read when it runs empty; writes are gathered and go to the file when the buffer is
// full, at a seek, at flush() and at close(). Unlike a plain buffered stream, a write the file
// does not take (a full disk) is never lost quietly: it raises StreamError from the call that
// sends it to the file.
class TLFNFileStream {
  public:
    static constexpr size_t kBufferSize = 8192;

    // Raises FileOpenError when the file cannot be opened or created.
    TLFNFileStream(const std::string& fileName, FileOpenMode mode, size_t bufferSize = kBufferSize);
    // Writes out gathered bytes (a failure is lost here: call close() to see it).
    ~TLFNFileStream();
    TLFNFileStream(const TLFNFileStream&) = delete;
    TLFNFileStream& operator=(const TLFNFileStream&) = delete;

    // Reads up to size bytes; fewer only at the end of the file.
    size_t read(void* data, size_t size);
    // Reads exactly size bytes or raises StreamError "Stream read error".
    void readBuffer(void* data, size_t size);
    void write(const void* data, size_t size);
    // Moves the position; raises "Seek error" when gathered bytes cannot be written and
    // "Invalid seek origin (n)" for an unknown origin. Returns the new position.
    int64_t seek(int64_t offset, SeekOrigin origin);
    int64_t position() const { return position_; }
    int64_t size();
    // Writes out gathered bytes.
    void flush();
    // flush(), then makes the file's content durable on disk (fsync).
    void sync();
    // flush() and close the file; afterwards only the destructor may be called.
    void close();

    int handle() const { return fd_; }
    const std::string& fileName() const { return fileName_; }

  private:
    [[noreturn]] void fail(const char* what) const;
    void dropReadBuffer();
    void startWriteback(int64_t writtenEnd);

    std::string fileName_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    int64_t position_ = 0;     // the users' position
    int64_t bufferStart_ = 0;  // file position of buffer_[0]
    size_t bufferUsed_ = 0;    // valid bytes (reading) or gathered bytes (writing)
    bool writing_ = false;
    int64_t writebackFrom_ = 0;  // the start of what the disk was not yet asked to write
};

// Copies length bytes from the current position of from to that of to; raises StreamError
// "Stream read error" when from ends before.
void copyStreamBytes(TLFNFileStream& from, TLFNFileStream& to, uint64_t length);

}  // namespace zembra
