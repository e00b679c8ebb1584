// The platform's text for an error code, on one line without its full
// stop; a code it has no text for, by its number.
#include <gtest/gtest.h>

#include <string>

#include "host/text/system_message.h"

namespace {

TEST(SystemMessage, KnownCodesComeWithoutLineBreakOrFullStop) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT}) {
        const std::string text = SystemMessage(code);
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.rfind("error ", 0), 0u);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(text.back(), '.');
    }
}

TEST(SystemMessage, ACodeWithoutTextGivesItsNumber) {
    EXPECT_EQ(SystemMessage(0x2000F00D), "error 536932365");
}

}  // namespace
