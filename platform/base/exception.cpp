/*
 * Turns an exception into a message and hands it to the installed reporter. ReportError gets its
 * text through the virtual GetErrorMessage, so a derived class only needs to override that.
 */
#include "platform/base/exception.h"

#include <atomic>
#include <cstdio>

#include "platform/base/text.h"

namespace {

int ReportToStderr(const std::wstring& message, UINT /*type*/)
{
    std::fprintf(stderr, "%s\n", platform::ToUtf8(message).c_str());
    return IDOK;
}

std::atomic<platform::ErrorReporter> g_reporter{&ReportToStderr};

}  // namespace

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    // The buffer is made an empty string even though FALSE is returned, so a caller that ignores
    // the result reads no garbage.
    if (lpszError && nMaxError > 0)
        lpszError[0] = L'\0';
    return FALSE;
}

std::wstring CException::GetErrorText() const
{
    wchar_t buffer[1024];
    if (!GetErrorMessage(buffer, 1024))
        return {};
    return buffer;
}

int CException::ReportError(UINT nType, UINT /*nMessageID*/) const
{
    std::wstring text = GetErrorText();
    if (text.empty())
        text = L"No error message is available.";
    return g_reporter.load()(text, nType);
}

void CException::Delete() { delete this; }

namespace platform {

ErrorReporter SetErrorReporter(ErrorReporter reporter)
{
    // Null puts the stderr reporter back, so ReportError always has a function to call.
    return g_reporter.exchange(reporter ? reporter : &ReportToStderr);
}

}  // namespace platform
