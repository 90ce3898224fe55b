// The file services: what a whole-file read gives or why it gives nothing, and a writer that
// leaves the old file as it was until the new one is complete.
#include "platform/io/file_io.h"

#include "support/scratch_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is i * 31 + nSeed cut to its low eight bits: seed 5 gives 5, 36, 67, and at i = 9 the sum
// 284 becomes 28. As 31 is odd, 256 bytes pass before the sequence repeats. The seeds used here
// are small and distinct, so old and new content differ at every shared index and a mixture of the
// two cannot pass for either.
Bytes Pattern(std::size_t n, unsigned nSeed) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 31 + nSeed);
    }
    return bytes;
}

// Follows links, so a link's path gives the mode of its target. The mask drops the file type bits,
// which lets the result be compared with a plain 0640. A failed stat gives mode_t(-1), which no
// masked mode can equal, so the comparison fails.
mode_t ModeOf(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Runs fnCheck in a forked child as a user whom permission bits stop (the nobody account when
// the tests run as root) and returns its exit status: 0 when the check held. Returns -2 with
// the reason in sSkip when that user cannot be had here or cannot reach the folder.
template <class Check>
int AsUnprivileged(const fs::path& folder, std::string& sSkip, Check fnCheck) {
    // The change of user happens in a child, so the test process keeps its own rights for later
    // checks and for cleaning up. The exit status is all that comes back: a gtest expectation
    // failing in the child would not be recorded in the parent, so fnCheck has to return a bool.
    pid_t pid = ::fork();
    // -1 means the check could not be run. It differs from both 0 and -2, so the callers fail on
    // it instead of skipping.
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // The drop comes before the access test and the check, because both must be answered for
        // the new user. The child leaves through _exit, which runs no exit handlers and does not
        // flush stdio buffers copied from the parent.
        if (!DropRootToNobody()) {
            ::_exit(255);
        }
        if (::access(folder.c_str(), X_OK) != 0) {
            ::_exit(254);
        }
        ::_exit(fnCheck() ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal has no exit status to decode, so a crash inside fnCheck becomes
    // -1 and fails the test.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    // 255 and 254 cannot be confused with a verdict, since the check itself ends only in 0 or 1.
    if (WEXITSTATUS(status) == 255) {
        sSkip = "the nobody account cannot be taken here";
        return -2;
    }
    if (WEXITSTATUS(status) == 254) {
        sSkip = "the account of the check cannot reach " + folder.string();
        return -2;
    }
    return WEXITSTATUS(status);
}

// The tests compare Names() with complete lists, so they rely on m_dir holding nothing but what
// the test itself put there.
class FileIo : public ScratchFolderTest {
protected:
    FileIo() : ScratchFolderTest("maskora-io") {}
};

TEST_F(FileIo, ReadWholeFileGivesTheBytesOrTheReason) {
    // 70000 bytes is more than 64 KiB, so a reader that stopped after one 65536-byte block would
    // come out 4464 bytes short.
    const Bytes content = Pattern(70000, 5);
    WriteAll(m_dir / "file", content);
    WriteAll(m_dir / "empty", {});
    fs::create_directory(m_dir / "folder");
    // No writer ever opens the FIFO: a blocking open would never return.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // A relative link target is resolved from the link's own folder, so this works whatever the
    // current directory is.
    fs::create_symlink("file", m_dir / "link");
    struct Case {
        const char* pName;
        std::string sPath;
        ReadFailure failure;
        // 0 where no system call failed: the FIFO and the device are refused for their type, not
        // for an errno.
        int nError;
        Bytes bytes;
    } cases[] = {
        {"regular file", (m_dir / "file").string(), ReadFailure::None, 0, content},
        {"through a link", (m_dir / "link").string(), ReadFailure::None, 0, content},
        {"empty file", (m_dir / "empty").string(), ReadFailure::None, 0, {}},
        {"missing", (m_dir / "missing").string(), ReadFailure::CannotOpen, ENOENT, {}},
        {"missing folder", (m_dir / "no/file").string(), ReadFailure::CannotOpen, ENOENT, {}},
        {"directory", (m_dir / "folder").string(), ReadFailure::IsDirectory, EISDIR, {}},
        {"fifo without a writer", (m_dir / "fifo").string(), ReadFailure::NotRegularFile, 0, {}},
        {"character device", "/dev/null", ReadFailure::NotRegularFile, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        FileBytes file = ReadWholeFile(c.sPath);
        EXPECT_EQ(file.m_failure, c.failure);
        EXPECT_EQ(file.m_nError, c.nError);
        EXPECT_EQ(file.Ok(), c.failure == ReadFailure::None);
        // Fatal on purpose: the comparison below reads c.bytes.size() bytes from the buffer and
        // would run past its end if the file came back shorter.
        ASSERT_EQ(file.m_nSize, c.bytes.size());
        if (file.m_nSize > 0) {
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.m_pBytes.get()));
        }
    }
}

TEST_F(FileIo, AFileThatMayNotBeReadGivesTheSystemsReason) {
    // The other account needs search permission on the folder. Without it the access test in
    // AsUnprivileged fails and the check is skipped.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    const fs::path path = m_dir / "locked";
    WriteAll(path, Pattern(10, 1));
    // Only the owner's write bit is left, so reading is denied even when the tests do not run as
    // root and the child still owns the file.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    std::string sSkip;
    int nStatus = AsUnprivileged(m_dir, sSkip, [&] {
        FileBytes file = ReadWholeFile(path.string());
        return file.m_failure == ReadFailure::CannotOpen && file.m_nError == EACCES;
    });
    if (nStatus == -2) {
        GTEST_SKIP() << sSkip;
    }
    EXPECT_EQ(nStatus, 0) << "CannotOpen with EACCES";
}

TEST_F(FileIo, AFileThatGivesLessThanItsLengthCannotBeRead) {
    // Files of the kernel's attribute folder claim a length of a page and read much less.
    const std::string sPath = "/sys/devices/system/cpu/online";
    if (!fs::exists(sPath)) {
        GTEST_SKIP() << sPath << " is absent: no file here gives a short read";
    }
    // The error is 0 because the data merely ends early, with no call failing. The size of 0 shows
    // that the part that did arrive is not handed out as content.
    FileBytes file = ReadWholeFile(sPath);
    EXPECT_EQ(file.m_failure, ReadFailure::CannotRead);
    EXPECT_EQ(file.m_nError, 0);
    EXPECT_EQ(file.m_nSize, 0u);
}

// Both rules replace a regular file the same way: the new bytes, the old permissions, no
// temporary file left.
TEST_F(FileIo, ACommittedWriteReplacesTheFileAndKeepsItsPermissions) {
    for (ReplaceRule rule : {ReplaceRule::ReplaceOnly, ReplaceRule::InPlaceWhereRefused}) {
        SCOPED_TRACE(rule == ReplaceRule::ReplaceOnly ? "ReplaceOnly" : "InPlaceWhereRefused");
        const fs::path path = m_dir / "out";
        WriteAll(path, Pattern(5000, 1));
        // 0640 is neither the 0600 that mkstemp gives a temporary file nor the 0644 of a new file
        // under the common umask 022, so a match shows the old mode was carried over.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const Bytes content = Pattern(3000, 2);
        FileWriteResult result =
            WriteFileAtomically(path.string(), content.data(), content.size(), rule);
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(result.m_nWritten, content.size());
        EXPECT_EQ(ReadAll(path), content) << "a longer old file leaves no tail";
        EXPECT_EQ(ModeOf(path), mode_t(0640));
        EXPECT_EQ(Names(), std::vector<std::string>{"out"});
        fs::remove(path);
    }
}

TEST_F(FileIo, ANewFileGetsWhatTheUmaskAllows) {
    // A new file asked for with 0666 gets 0666 & ~027 = 0640. The mask belongs to the whole
    // process, so it is put back before the expectations run.
    const mode_t nMask = ::umask(027);
    const Bytes content = Pattern(10, 3);
    FileWriteResult result = WriteFileAtomically((m_dir / "new").string(), content.data(),
                                                 content.size(), ReplaceRule::ReplaceOnly);
    ::umask(nMask);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(ModeOf(m_dir / "new"), mode_t(0640));
}

TEST_F(FileIo, AWriterNeverCommittedLeavesTheOldFileAndNoTemporary) {
    const fs::path path = m_dir / "out";
    const Bytes old = Pattern(100, 4);
    WriteAll(path, old);
    {
        // The inner scope ends the writer's life without a Commit, so the checks after it see what
        // its destructor leaves behind.
        AtomicWriter writer(ReplaceRule::ReplaceOnly);
        ASSERT_TRUE(writer.Open(path.string()));
        const Bytes content = Pattern(50, 5);
        ASSERT_TRUE(writer.Write(content.data(), content.size()));
        EXPECT_EQ(ReadAll(path), old) << "nothing reaches the target before the commit";
        EXPECT_EQ(Names().size(), 2u) << "the content waits in a file beside the target";
    }
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"out"});
}

// The streaming use: the content written through the descriptor by a writer of its own.
TEST_F(FileIo, ContentWrittenThroughTheDescriptorIsCommitted) {
    const fs::path path = m_dir / "out";
    AtomicWriter writer(ReplaceRule::ReplaceOnly);
    ASSERT_TRUE(writer.Open(path.string()));
    ASSERT_GE(writer.Fd(), 0);
    // Goes round Write, so Commit has to accept bytes it was never told about. This must come
    // before the commit, after which Fd() is -1.
    ASSERT_EQ(::write(writer.Fd(), "abc", 3), 3);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadAll(path), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(writer.Fd(), -1);
    EXPECT_FALSE(writer.Commit()) << "a second commit has nothing to commit";
    EXPECT_EQ(Names(), std::vector<std::string>{"out"});
}

// A write stopped by the file-size limit fails with the system's reason; the old file is as
// it was, for either rule, since a regular file in a writable folder is always replaced.
TEST_F(FileIo, AWriteCutShortLeavesTheOldFile) {
    for (ReplaceRule rule : {ReplaceRule::ReplaceOnly, ReplaceRule::InPlaceWhereRefused}) {
        const fs::path path = m_dir / "keep";
        const Bytes old = Pattern(3000, 6);
        WriteAll(path, old);
        // The signal setting and the size limit hold for a whole process, and without privilege a
        // lowered hard limit cannot be raised again, so both are confined to a child.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing
            // the process. Of the 10000 bytes at most 4096 fit, so the failure comes partway
            // through, yet m_nWritten must still be 0.
            struct rlimit lim {
                4096, 4096
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            const Bytes content = Pattern(10000, 7);
            FileWriteResult result =
                WriteFileAtomically(path.string(), content.data(), content.size(), rule);
            bool bAsExpected = result.m_failure == WriteFailure::CannotWrite &&
                               result.m_nError == EFBIG && result.m_nWritten == 0 &&
                               !result.m_bOldContentsLost;
            ::_exit(bAsExpected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure and its reason";
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Names(), std::vector<std::string>{"keep"});
    }
}

// What ReplaceOnly refuses, and why; each refused target is as it was.
TEST_F(FileIo, ReplaceOnlyRefusesWhatCannotBeReplaced) {
    fs::create_directory(m_dir / "folder");
    struct Case {
        const char* pName;
        std::string sPath;
        WriteFailure failure;
        int nError;
    } cases[] = {
        {"a folder", (m_dir / "folder").string(), WriteFailure::IsDirectory, EISDIR},
        {"a trailing slash", (m_dir / "folder").string() + "/", WriteFailure::NotAFileName, EISDIR},
        {"a device", "/dev/null", WriteFailure::NotRegularFile, 0},
        {"a missing folder", (m_dir / "nowhere/out").string(), WriteFailure::CannotCreate, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const Bytes content = Pattern(10, 8);
        FileWriteResult result =
            WriteFileAtomically(c.sPath, content.data(), content.size(), ReplaceRule::ReplaceOnly);
        EXPECT_EQ(result.m_failure, c.failure);
        EXPECT_EQ(result.m_nError, c.nError);
        EXPECT_EQ(result.m_nWritten, 0u);
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
    // With enough rights, a rename over the path would turn the device node into an ordinary file,
    // which this would catch.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

// Even where the folder would take a replacement.
TEST_F(FileIo, AFileThatMayNotBeWrittenIsNotReplaced) {
    // Anyone may create and rename files in the folder, so the refusal can come only from the
    // file's own mode, 0444.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    const fs::path path = m_dir / "locked";
    const Bytes old = Pattern(20, 9);
    WriteAll(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    std::string sSkip;
    int nStatus = AsUnprivileged(m_dir, sSkip, [&] {
        bool bAsExpected = true;
        for (ReplaceRule rule : {ReplaceRule::ReplaceOnly, ReplaceRule::InPlaceWhereRefused}) {
            const Bytes content = Pattern(10, 10);
            FileWriteResult result =
                WriteFileAtomically(path.string(), content.data(), content.size(), rule);
            // One exit status covers both rules, so a failure under the first is kept while the
            // second runs.
            bAsExpected = bAsExpected && result.m_failure == WriteFailure::NotWritable &&
                          result.m_nError == EACCES && result.m_nWritten == 0;
        }
        return bAsExpected;
    });
    // Done before the skip, so the folder is closed again on that path too.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0700), 0);
    if (nStatus == -2) {
        GTEST_SKIP() << sSkip;
    }
    EXPECT_EQ(nStatus, 0) << "NotWritable with EACCES under both rules";
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"locked"});
}

// A device is written in place under InPlaceWhereRefused, as "wb" writes it.
TEST_F(FileIo, InPlaceWhereRefusedWritesADeviceInPlace) {
    const Bytes content = Pattern(100, 11);
    FileWriteResult result = WriteFileAtomically("/dev/null", content.data(), content.size(),
                                                 ReplaceRule::InPlaceWhereRefused);
    EXPECT_TRUE(result.Ok());
    // Nothing can be read back from this device, so the count is the only evidence that the bytes
    // were accepted.
    EXPECT_EQ(result.m_nWritten, content.size());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Links: a link to a file replaces the file and stays a link; a link that leads nowhere is
// itself replaced under ReplaceOnly, and creates its target as "wb" would otherwise.
TEST_F(FileIo, LinksAreFollowedToTheFileTheyName) {
    const Bytes content = Pattern(10, 12);
    WriteAll(m_dir / "target", Pattern(30, 13));
    fs::create_symlink("target", m_dir / "link");
    ASSERT_TRUE(WriteFileAtomically((m_dir / "link").string(), content.data(), content.size(),
                                    ReplaceRule::ReplaceOnly)
                    .Ok());
    EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
    EXPECT_EQ(ReadAll(m_dir / "target"), content);

    // One dangling link for each rule, because the first write replaces its link and would leave
    // the second rule nothing to follow.
    fs::create_symlink("absent1", m_dir / "dangling1");
    fs::create_symlink("absent2", m_dir / "dangling2");
    ASSERT_TRUE(WriteFileAtomically((m_dir / "dangling1").string(), content.data(), content.size(),
                                    ReplaceRule::ReplaceOnly)
                    .Ok());
    ASSERT_TRUE(WriteFileAtomically((m_dir / "dangling2").string(), content.data(), content.size(),
                                    ReplaceRule::InPlaceWhereRefused)
                    .Ok());
    EXPECT_FALSE(fs::is_symlink(m_dir / "dangling1"));
    EXPECT_EQ(ReadAll(m_dir / "dangling1"), content);
    EXPECT_TRUE(fs::is_symlink(m_dir / "dangling2"));
    EXPECT_EQ(ReadAll(m_dir / "absent2"), content);
    // absent1 is not in the list: ReplaceOnly put the content in place of dangling1 and did not
    // create the file it named.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"absent2", "dangling1", "dangling2", "link", "target"}));
}

TEST_F(FileIo, LinksThatGoRoundAreRefused) {
    // A link may name something that does not exist yet, so the first half of the loop can be made
    // before the second.
    fs::create_symlink("loop2", m_dir / "loop1");
    fs::create_symlink("loop1", m_dir / "loop2");
    const Bytes content = Pattern(10, 14);
    FileWriteResult result = WriteFileAtomically((m_dir / "loop1").string(), content.data(),
                                                 content.size(), ReplaceRule::InPlaceWhereRefused);
    // The rule that may write in place is used here, so the loop is shown to be refused even where
    // a fallback is allowed. Both links must survive, with no temporary file beside them.
    EXPECT_EQ(result.m_failure, WriteFailure::CannotResolve);
    EXPECT_EQ(result.m_nError, ELOOP);
    EXPECT_TRUE(fs::is_symlink(m_dir / "loop1"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"loop1", "loop2"}));
}

}  // namespace
