// The platform's file services: a whole file read into memory with the system's reason when it
// cannot be, and a writer that puts a file in place only once it is complete. Every reader and
// writer of stored files (bitmaps, region records, the command line's outputs) goes through
// these, so that the rules about special files, links, permissions and partial writes are
// written once. Standard C++ and POSIX only; nothing here knows what the bytes mean.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <memory>
#include <string>

// Why a read gave no bytes.
enum class ReadFailure {
    None,
    CannotOpen,      // the system refused the open; m_nError says why
    IsDirectory,     // m_nError is EISDIR
    NotRegularFile,  // a FIFO, a device or a socket: refused, never waited on; m_nError is
                     // the open's reason if the open failed, else 0
    CannotRead,      // opened, but reading failed (m_nError says why), or the file gave
                     // fewer bytes than its length (m_nError is 0)
};

// A whole file's bytes, or why there are none. m_pBytes holds m_nSize bytes when m_failure is
// None (an empty file has m_nSize 0); otherwise m_nSize is 0.
struct FileBytes {
    std::unique_ptr<unsigned char[]> m_pBytes;
    std::size_t m_nSize = 0;
    ReadFailure m_failure = ReadFailure::None;
    int m_nError = 0;
    bool Ok() const { return m_failure == ReadFailure::None; }
};

// Reads the regular file at sPath. The open does not block, so a FIFO without a writer is
// refused at once rather than waited on. The bytes are those of the file's length when it was
// opened; a file that gives fewer (a kernel attribute file claims a page) cannot be read.
// Throws std::bad_alloc when the buffer cannot be had;
// the file is closed by then.
FileBytes ReadWholeFile(const std::string& sPath);

// How a writer treats a target that cannot simply be replaced.
enum class ReplaceRule {
    // Only a regular file, or nothing, is at the path; anything else is refused and left as
    // it was, and no failure ever touches the target.
    ReplaceOnly,
    // As "wb" would treat it: a device or a FIFO, or a file whose folder takes no new file or
    // refuses to let it be replaced, is written in place, cut first. A write cut short there
    // has lost the old contents.
    InPlaceWhereRefused,
};

// Which step stopped a write.
enum class WriteFailure {
    None,
    NotAFileName,    // ReplaceOnly: the path ends in a slash, or is empty
    IsDirectory,     // ReplaceOnly: the target is a folder
    NotRegularFile,  // ReplaceOnly: the target is a device, a FIFO or a socket
    CannotResolve,   // the target's symbolic links go round (m_nError ELOOP)
    NotWritable,     // the target exists and may not be written; m_nError says why
    CannotCreate,    // no temporary file could be made beside the target
    CannotWrite,     // a write, the flush to disk, the close or the rename failed
};

// What a write did. On success m_nWritten counts every byte given; on failure, the bytes that
// reached the target, 0 unless it was written in place. On failure m_nError is the
// system's reason (an errno value); m_bOldContentsLost says that an existing non-empty regular
// file was cut and written in place and the write stopped short, so that it holds the first
// m_nWritten bytes only.
struct FileWriteResult {
    std::size_t m_nWritten = 0;
    WriteFailure m_failure = WriteFailure::None;
    int m_nError = 0;
    bool m_bOldContentsLost = false;
    bool Ok() const { return m_failure == WriteFailure::None; }
};

// Writes a file that appears under its name only once it is complete:
//
//   Open(path) -> Write(...)* or writes through Fd() -> Commit()
//
// The content goes to a temporary file in the target's folder (so that the rename stays on one
// file system), is flushed to disk and renamed over the target. A writer destroyed before
// Commit removes its temporary file, leaving the target as it was. Symbolic links are
// followed: the file they lead to is replaced, keeping its permissions. A target that exists
// must be one that may be written, even where its folder would take a replacement. Under
// InPlaceWhereRefused the writer may write the target itself instead (see ReplaceRule).
// Once a step fails, the later ones fail with the same result.
class AtomicWriter {
public:
    explicit AtomicWriter(ReplaceRule rule) : m_rule(rule) {}
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;
    ~AtomicWriter();

    bool Open(const std::string& sPath);
    // The descriptor the content goes to, for a writer of its own; -1 unless open.
    int Fd() const { return m_nFd; }
    bool Write(const void* pData, std::size_t nBytes);
    bool Commit();
    const FileWriteResult& Result() const { return m_result; }

private:
    bool Fail(WriteFailure failure, int nError);
    bool OpenInPlace();
    bool CopyTempInPlace();

    ReplaceRule m_rule;
    FileWriteResult m_result;
    std::string m_sTarget;  // the file that is replaced, links followed
    std::string m_sTemp;    // the temporary file, empty once renamed or removed
    int m_nFd = -1;
    bool m_bInPlace = false;
    bool m_bOldExists = false;
    bool m_bOldNonEmpty = false;  // a regular file with contents that a cut would lose
    mode_t m_nOldMode = 0;
};

// Opens, writes nBytes and commits in one call.
FileWriteResult WriteFileAtomically(const std::string& sPath, const void* pData, std::size_t nBytes,
                                    ReplaceRule rule);
