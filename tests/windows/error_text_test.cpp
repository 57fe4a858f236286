// Windows error texts: the system message and the HRESULT.
#include "windows/error_text.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(WindowsErrorText, MessageThenHresult) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "Access is denied. (0x80070005)"},
        {ERROR_SUCCESS, "The operation completed successfully. (0x00000000)"},
        {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class. (0x8007057F)"},
        // No message: the HRESULT alone, the code cut to its lower 16 bits.
        {0x1DEAD, "0x8007DEAD"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_error_text(c.code), c.text);
}

}  // namespace
}  // namespace dw
