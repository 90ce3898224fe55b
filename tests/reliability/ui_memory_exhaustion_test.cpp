// The window program runs out of memory loading a bitmap that is valid and small on disk (an
// RLE8 file of about 3 KB that decodes to 32767 x 8192 pixels): the out-of-memory message box,
// the previous picture still shown at its size, the file closed and no memory kept.
//
// The address-space limit is set in a child (a death test, which runs the test program again
// up to this point), so the rest of the suite is not starved. The window program is not built
// with AddressSanitizer, whose shadow memory an address-space limit would break.
#include <malloc.h>
#include <sys/resource.h>

#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hungry_files.h"
#include "platform/gdi/message_box.h"
#include "region/region_file.h"
#include "res/resource.h"
#include "support/bmp_writer.h"
#include "support/pixel_oracle.h"
#include "support/region_record.h"
#include "support/sanitizer.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;

namespace {

std::size_t OpenDescriptors() {
    return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Address space in use now, in bytes.
std::size_t AddressSpace() {
    std::size_t nPages = 0;
    std::ifstream("/proc/self/statm") >> nPages;
    return nPages * std::size_t(::sysconf(_SC_PAGESIZE));
}

const Picture kPrevious = {
    {RGB(10, 20, 30), RGB(200, 100, 50), RGB(0, 0, 0)},
    {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)},
};

// Fails the child with a message on standard error.
#define CHILD_CHECK(cond)                                            \
    do {                                                             \
        if (!(cond)) {                                               \
            std::fprintf(stderr, "child check failed: %s\n", #cond); \
            std::fflush(stderr);                                     \
            std::_Exit(1);                                           \
        }                                                            \
    } while (0)

}  // namespace

class OutOfMemory : public DialogTest {
protected:
    void SetUp() override {
#ifdef MASKORA_ASAN
        GTEST_SKIP() << "an address-space limit cannot be used with AddressSanitizer";
#endif
        DialogTest::SetUp();
        m_bSetUp = true;
    }
    void TearDown() override {
        if (m_bSetUp) {
            DialogTest::TearDown();
        }
    }
    bool m_bSetUp = false;

    // Runs in the death test's child: the exit status says whether every check held.
    void LoadWithoutMemory(const std::string& sHungry) {
        bool bHeld = CheckedLoad(sHungry);
        std::fputs(bHeld ? "child: all checks passed\n" : "child: a check failed\n", stderr);
        std::fflush(stderr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        std::_Exit(bHeld ? 0 : 1);
    }

    // Runs in the death test's child: Load Region of the hungry file under the limit.
    void LoadRegionWithoutMemory(const std::string& sHungry) {
        bool bHeld = CheckedRegionLoad(sHungry);
        std::fputs(bHeld ? "child: all checks passed\n" : "child: a check failed\n", stderr);
        std::fflush(stderr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        std::_Exit(bHeld ? 0 : 1);
    }

    bool CheckedRegionLoad(const std::string& sHungry) {
        const std::size_t nFiles = OpenDescriptors();
        const rlim_t nLimit = rlim_t(AddressSpace()) + (rlim_t(256) << 20);
        struct rlimit lim {
            nLimit, RLIM_INFINITY
        };
        CHILD_CHECK(::setrlimit(RLIMIT_AS, &lim) == 0);
        // Twice: the region engine may keep one freed block for the next build, so the first
        // failure may leave that much behind; a second one must add nothing to it.
        std::size_t nAfter[2] = {};
        for (std::size_t& nSpace : nAfter) {
            m_prompts.messages.clear();
            m_prompts.fileAnswers.push_back(sHungry);
            ClickButton(IDC_LOADREGION);

            CHILD_CHECK(m_prompts.messages.size() == 1);
            CHILD_CHECK(m_prompts.messages[0].sText == "Out of memory.");
            // The load was abandoned: the window keeps the region it had.
            HRGN h = CreateRectRgn(0, 0, 0, 0);
            CHILD_CHECK(m_pDlg->m_pView->GetWindowRgn(h) != ERROR);
            CHILD_CHECK(RegionIs(h, RectList{{0, 0, 2, 1}}));
            CHILD_CHECK(OpenDescriptors() == nFiles);
            ::malloc_trim(0);
            nSpace = AddressSpace();
        }
        CHILD_CHECK(nAfter[1] <= nAfter[0] + (std::size_t(16) << 20));
        return true;
    }

    // Loads the file under an address-space limit and checks what the user sees.
    bool CheckedLoad(const std::string& sHungry) {
        const CRect rcBefore = ViewRect();
        const std::size_t nFiles = OpenDescriptors();
        // Room for the program to go on, none for the picture's 1 GiB of pixels.
        const rlim_t nLimit = rlim_t(AddressSpace()) + (rlim_t(256) << 20);
        struct rlimit lim {
            nLimit, RLIM_INFINITY
        };
        CHILD_CHECK(::setrlimit(RLIMIT_AS, &lim) == 0);
        const std::size_t nSpace = AddressSpace();
        m_prompts.messages.clear();
        LoadBitmap(sHungry);

        CHILD_CHECK(m_prompts.messages.size() == 1);
        CHILD_CHECK(m_prompts.messages[0].sText == "Out of memory.");
        CHILD_CHECK(m_prompts.messages[0].nType == MB_OK);
        // The previous picture, at its size, still shown.
        const DIB& dib = m_pDlg->m_pView->m_dib;
        CHILD_CHECK(dib.m_nWidth == 3 && dib.m_nHeight == 2 && dib.m_pBits != nullptr);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                std::uint32_t p = dib.m_pBits[std::size_t(1 - y) * 3 + std::size_t(x)];
                COLORREF c = At(kPrevious, x, y);
                CHILD_CHECK(p == ((std::uint32_t(GetRValue(c)) << 16) |
                                  (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c)));
            }
        }
        CHILD_CHECK(ViewRect() == rcBefore);
        CHILD_CHECK(ViewWidget()->grab().toImage().pixel(1, 0) == qRgb(200, 100, 50));
        // The file was closed and no memory is kept for the picture that was not made.
        CHILD_CHECK(OpenDescriptors() == nFiles);
        CHILD_CHECK(AddressSpace() < nSpace + (std::size_t(16) << 20));
        // The title is the one of the last file that loaded.
        CHILD_CHECK(m_pDlg->m_sTitle.str() == "previous");
        return true;
    }
};

TEST_F(OutOfMemory, LoadingAPictureTooLargeForMemoryShowsTheBoxAndKeepsThePreviousPicture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LoadBitmap(WritePicture("previous.bmp", kPrevious));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    const std::string sHungry = Path("hungry.bmp");
    {
        std::vector<std::uint8_t> bytes = HungryBmp();
        ASSERT_LT(bytes.size(), 4096u);
        std::ofstream(sHungry, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EXIT(LoadWithoutMemory(sHungry), ::testing::ExitedWithCode(0),
                "child: all checks passed");
}

TEST_F(OutOfMemory, LoadingARegionTooLargeForMemoryShowsTheBoxAndKeepsTheRegion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LoadBitmap(WritePicture("previous.bmp", kPrevious));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    m_pDlg->SetRegion(CreateRectRgn(0, 0, 2, 1));
    const std::string sHungry = Path("hungry.rgn");
    {
        std::vector<std::uint8_t> bytes = HungryRgn();
        std::ofstream(sHungry, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EXIT(LoadRegionWithoutMemory(sHungry), ::testing::ExitedWithCode(0),
                "child: all checks passed");
}
