/*
 * Wraps the atomic writer so that a failed step yields a phrase for the error line. Create opens
 * the output, the caller writes through Fd, and Commit puts the file under its name; after a
 * failure the writer's Result holds the code and error number that DescribeWriteFailure words.
 */
#include "cli/pending_file.h"

#include <cstring>

namespace {

std::string WithReason(const char* pText, int nError) {
    return std::string(pText) + " (" + std::strerror(nError) + ")";
}

}  // namespace

std::string DescribeWriteFailure(WriteFailure failure, int nError) {
    switch (failure) {
        case WriteFailure::None:
            break;
        case WriteFailure::NotAFileName:
            return "is not a file name";
        case WriteFailure::IsDirectory:
            return "is a directory";
        case WriteFailure::NotRegularFile:
            return "is not a regular file";
        case WriteFailure::CannotResolve:
            return WithReason("cannot be resolved", nError);
        // Both cases share one wording; the system's reason in parentheses tells them apart.
        case WriteFailure::NotWritable:
        case WriteFailure::CannotWrite:
            return WithReason("cannot be written", nError);
        case WriteFailure::CannotCreate:
            return WithReason("cannot be created", nError);
    }
    // WriteFailure::None ends here too, so the result is never an empty reason.
    return "cannot be written";
}

bool PendingFile::Create(const std::string& sPath, std::string& sError) {
    if (!m_writer.Open(sPath)) {
        sError = DescribeWriteFailure(m_writer.Result().m_failure, m_writer.Result().m_nError);
        return false;
    }
    return true;
}

bool PendingFile::Commit(std::string& sError) {
    if (!m_writer.Commit()) {
        sError = DescribeWriteFailure(m_writer.Result().m_failure, m_writer.Result().m_nError);
        return false;
    }
    return true;
}
