// maskora-cli's outputs: files that appear under their names only once complete, and the
// words for an output that cannot be written.
//
// A PendingFile is the platform's AtomicWriter under ReplaceOnly: nothing is ever written in
// place, so a failure leaves no partial output and any existing target as it was. An
// existing target must be a regular file (or a link to one, which is then followed) that may
// be written; a replaced file keeps its permissions.
#pragma once

#include <string>

#include "platform/io/file_io.h"

class PendingFile {
public:
    // On failure these return false with the reason in sError.
    bool Create(const std::string& sPath, std::string& sError);
    // The descriptor the content goes to until Commit.
    int Fd() const { return m_writer.Fd(); }
    // Flushes the content to disk and renames it into place.
    bool Commit(std::string& sError);

private:
    AtomicWriter m_writer{ReplaceRule::ReplaceOnly};
};

// Why an output could not be written, in the words the errors use ("is a directory",
// "cannot be written (...)").
std::string DescribeWriteFailure(WriteFailure failure, int nError);
