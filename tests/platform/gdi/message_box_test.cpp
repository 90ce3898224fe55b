// The replaceable message box.
#include <gtest/gtest.h>

#include "platform/gdi/message_box.h"

namespace {

TEST(MessageBox, WithoutAHandlerAnswersYesOrOk) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Continue?", nullptr, MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(nullptr, "Done", "Maskora", MB_OK), IDOK);
    // The text goes to stderr, one line a box; the caption and its colon appear only when a
    // caption is given.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Continue?\nMaskora: Done\n");
}

TEST(MessageBox, AnInstalledHandlerAnswersAndCanBeRemoved) {
    struct Seen {
        const void* hOwner;
        std::string sText;
        const char* pCaption;
        UINT nType;
    } seen{};
    int nOwner = 0;
    MessageBoxHandler previous = SetMessageBoxHandler(
        [&](const void* hOwner, const std::string& sText, const char* pCaption, UINT nType) {
            // The text is copied because the reference may not outlive the call; the caption is a
            // literal, so its pointer stays good.
            seen = Seen{hOwner, sText, pCaption, nType};
            return IDNO;
        });
    EXPECT_FALSE(previous);
    // IDNO differs from the built-in IDYES, so it can only come from the handler.
    EXPECT_EQ(MessageBox(&nOwner, "a\nb", "c", MB_YESNO), IDNO);
    EXPECT_EQ(seen.hOwner, &nOwner);
    EXPECT_EQ(seen.sText, "a\nb");
    EXPECT_STREQ(seen.pCaption, "c");
    EXPECT_EQ(seen.nType, MB_YESNO);
    // The handler refers to this test's locals, so it must be removed before they go.
    EXPECT_TRUE(SetMessageBoxHandler(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "x", nullptr, MB_YESNO), IDYES);
    testing::internal::GetCapturedStderr();
}

}  // namespace
