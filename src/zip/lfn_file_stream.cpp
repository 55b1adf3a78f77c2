/*
 * Puts one buffer between a file and its users, which holds either read-ahead or gathered writes;
 * writing_ says which. Bytes move through pread and pwrite with explicit offsets, so the kernel's
 * file position plays no part and seek() only changes position_. When reading, buffer_ mirrors the
 * file from bufferStart_ on; when writing, it collects bytes that flush() later sends there. A
 * failed transfer raises StreamError from the call that made it, so a writer has to end with
 * close() to learn of the last one.
 */
#include "zip/lfn_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zembra {

TLFNFileStream::TLFNFileStream(const std::string& fileName, FileOpenMode mode, size_t bufferSize)
    : fileName_(fileName), buffer_(std::max<size_t>(bufferSize, 1)) {
    if (mode == FileOpenMode::Create) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            throw FileOpenError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        }
        return;
    }
    // Non-blocking so that a pipe in the file's place cannot hang the open.
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // -1 leads into the throw below.
        fd_ = -1;
        // Set after ::close, which may change errno; the message takes its reason from it.
        errno = error;
    }
    if (fd_ < 0) {
        throw FileOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TLFNFileStream::~TLFNFileStream() {
    if (fd_ >= 0) {
        try {
            flush();
        } catch (const StreamError&) {
            // Destruction cannot report; callers that care call close() first.
        }
        ::close(fd_);
    }
}

void TLFNFileStream::fail(const char* what) const {
    throw StreamError(std::string(what) + " \"" + fileName_ + "\": " + std::strerror(errno));
}

// Has to run before writing_ becomes true: in writing mode bufferUsed_ counts bytes the file does
// not have yet, and clearing it would lose them.
void TLFNFileStream::dropReadBuffer() {
    if (!writing_) {
        bufferUsed_ = 0;
        bufferStart_ = position_;
    }
}

size_t TLFNFileStream::read(void* data, size_t size) {
    if (writing_) {
        // Gathered bytes go out first, or the pread below would return the file's old content for
        // their range.
        flush();
        writing_ = false;
    }
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // seek() leaves read-ahead in place, so position_ may lie outside it. With bufferStart_
        // 8192 and bufferUsed_ 100, position 8200 gives offset 8 and up to 92 bytes, while
        // position 8000 gives -192 and a new read.
        const int64_t offset = position_ - bufferStart_;
        if (offset >= 0 && static_cast<size_t>(offset) < bufferUsed_) {
            const size_t take = std::min(size - done, bufferUsed_ - static_cast<size_t>(offset));
            std::memcpy(out + done, buffer_.data() + offset, take);
            done += take;
            position_ += static_cast<int64_t>(take);
            continue;
        }
        // Buffer empty: large requests bypass it, smaller ones refill it with one read.
        const bool direct = size - done >= buffer_.size();
        uint8_t* target = direct ? out + done : buffer_.data();
        const size_t want = direct ? size - done : buffer_.size();
        ssize_t got;
        do {
            got = ::pread(fd_, target, want, position_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            fail("Stream read error on");
        }
        // The end of the file is no error here; readBuffer() turns the short count into one.
        if (got == 0) {
            break;
        }
        if (direct) {
            done += static_cast<size_t>(got);
            position_ += got;
            bufferUsed_ = 0;
        } else {
            bufferStart_ = position_;
            bufferUsed_ = static_cast<size_t>(got);
        }
    }
    return done;
}

void TLFNFileStream::readBuffer(void* data, size_t size) {
    if (read(data, size) != size) {
        throw StreamError("Stream read error");
    }
}

// While bytes are gathered, position_ equals bufferStart_ + bufferUsed_. With 100 gathered in an
// 8,192-byte buffer, a write of 20,000 takes 8,092 to fill and flush it, then sends the other
// 11,908 straight to the file.
void TLFNFileStream::write(const void* data, size_t size) {
    if (!writing_) {
        dropReadBuffer();
        writing_ = true;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (bufferUsed_ == 0 && size >= buffer_.size()) {
            // Nothing gathered and a large block: send it straight to the file.
            bufferStart_ = position_;
            const uint8_t* p = in;
            size_t left = size;
            while (left > 0) {
                const ssize_t put = ::pwrite(fd_, p, left, position_ + (p - in));
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    fail("Stream write error on");
                }
                p += put;
                left -= static_cast<size_t>(put);
            }
            position_ += static_cast<int64_t>(size);
            bufferStart_ = position_;
            return;
        }
        const size_t take = std::min(size, buffer_.size() - bufferUsed_);
        std::memcpy(buffer_.data() + bufferUsed_, in, take);
        bufferUsed_ += take;
        position_ += static_cast<int64_t>(take);
        in += take;
        size -= take;
        if (bufferUsed_ == buffer_.size()) {
            flush();
        }
    }
}

// On a failure bufferUsed_ and bufferStart_ keep their values, so a later call sends the same
// bytes to the same offsets again.
void TLFNFileStream::flush() {
    if (!writing_ || bufferUsed_ == 0) {
        return;
    }
    size_t sent = 0;
    while (sent < bufferUsed_) {
        const ssize_t put = ::pwrite(fd_, buffer_.data() + sent, bufferUsed_ - sent,
                                     bufferStart_ + static_cast<int64_t>(sent));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                // A pwrite that returns 0 sets no errno, so the reason for the message is supplied
                // here.
                errno = ENOSPC;
            }
            fail("Stream write error on");
        }
        sent += static_cast<size_t>(put);
    }
    startWriteback(bufferStart_ + static_cast<int64_t>(bufferUsed_));
    bufferUsed_ = 0;
    bufferStart_ = position_;
}

void TLFNFileStream::startWriteback(int64_t writtenEnd) {
    // The disk starts on what is written while the rest is still being made, so that the sync
    // at the end does not wait for all of it at once (writers on every core would otherwise
    // stall there together). Only a hint: its failure changes nothing.
    constexpr int64_t kWritebackStep = 1 << 20;
    if (writtenEnd - writebackFrom_ >= kWritebackStep) {
        ::sync_file_range(fd_, writebackFrom_, writtenEnd - writebackFrom_, SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = writtenEnd;
    }
}

int64_t TLFNFileStream::seek(int64_t offset, SeekOrigin origin) {
    int64_t target = 0;
    switch (origin) {
        case SeekOrigin::Beginning:
            target = offset;
            break;
        case SeekOrigin::Current:
            target = position_ + offset;
            break;
        case SeekOrigin::End:
            target = size() + offset;
            break;
        default:
            throw StreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) +
                              ")");
    }
    if (target == position_) {
        return position_;
    }
    if (target < 0) {
        throw StreamError("Seek error");
    }
    try {
        flush();
    } catch (const StreamError&) {
        throw StreamError("Seek error");
    }
    position_ = target;
    // flush() leaves bufferStart_ at the old position; the next gathered byte belongs at the new
    // one.
    if (writing_) {
        bufferStart_ = position_;
    }
    return position_;
}

int64_t TLFNFileStream::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail("Stream error on");
    }
    // Gathered bytes may reach past the file's current end.
    const int64_t gatheredEnd = writing_ ? bufferStart_ + static_cast<int64_t>(bufferUsed_) : 0;
    // With 8,192 bytes in the file and 100 gathered from there on, the size is 8,292; when
    // gathered bytes only rewrite the middle, st_size is the larger.
    return std::max<int64_t>(st.st_size, gatheredEnd);
}

void TLFNFileStream::sync() {
    flush();
    if (::fsync(fd_) != 0) {
        fail("Stream write error on");
    }
}

void TLFNFileStream::close() {
    if (fd_ < 0) {
        return;
    }
    flush();
    const int fd = fd_;
    // Cleared before ::close, so that the destructor does not close the same number again when
    // this fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("Stream write error on");
    }
}

// Copies 150,000 bytes as pieces of 65,536, 65,536 and 18,928. When from ends early, the pieces
// before the short one are already in to.
void copyStreamBytes(TLFNFileStream& from, TLFNFileStream& to, uint64_t length) {
    constexpr size_t kPiece = 1 << 16;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kPiece)));
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, kPiece));
        from.readBuffer(buffer.data(), want);
        to.write(buffer.data(), want);
        length -= want;
    }
}

}  // namespace zembra
