/*
 * Checks that ReportError hands an exception's text and box type to the reporter set with
 * SetErrorReporter, and returns that reporter's answer. The reporter records into two globals, and
 * the previous one is put back at the end because the setting is shared by the whole program.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/base/exception.h"

namespace {

class MessageException : public CException {
public:
    BOOL GetErrorMessage(LPWSTR text, UINT max, UINT*) const override
    {
        wcsncpy(text, L"Cannot open sound device.", max);
        return TRUE;
    }
};

std::wstring g_reported;
// Starts at a value other than MB_OK, so a reporter that was never called fails the check.
UINT g_reportedType = 99;

TEST(ExceptionTest, ReportErrorShowsTheMessageWhereTheProgramSays)
{
    auto previous = platform::SetErrorReporter([](const std::wstring& message, UINT type) {
        g_reported = message;
        g_reportedType = type;
        return IDOK;
    });
    CException* e = new MessageException;
    try {
        throw e;
    } catch (CException* caught) {
        const OwnedException owned(caught);
        EXPECT_EQ(caught->ReportError(), IDOK);
    }
    EXPECT_EQ(g_reported, L"Cannot open sound device.");
    EXPECT_EQ(g_reportedType, MB_OK);

    // An exception without a message still says something.
    CException plain;
    plain.ReportError(MB_ICONERROR);
    EXPECT_EQ(g_reported, L"No error message is available.");
    platform::SetErrorReporter(previous);
}

}  // namespace
