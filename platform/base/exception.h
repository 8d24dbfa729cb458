// The class library's exception base. Exceptions are allocated with new,
// thrown by pointer, caught as CException*, reported and then disposed of
// with Delete(), most simply by an OwnedException holder. Where they are
// reported is up to the program: the class library routes reports to a
// message box; without it they go to stderr.
#pragma once

#include <memory>

#include <string>

#include "platform/base/wintypes.h"

class CException {
public:
    virtual ~CException() = default;

    // Copies the message, cut to nMaxError characters with its zero; FALSE
    // when there is no message.
    virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

    // Shows the message (or a generic text when there is none) and returns
    // the button the user chose.
    int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) const;

    // Disposes of a heap-allocated exception.
    void Delete();

    std::wstring GetErrorText() const;
};

// Owns a caught heap exception and disposes of it on every way out:
//   catch (CException* e) { const OwnedException owned(e); ... }
struct ExceptionDeleter {
    void operator()(CException* e) const
    {
        if (e)
            e->Delete();
    }
};
using OwnedException = std::unique_ptr<CException, ExceptionDeleter>;

namespace platform {

using ErrorReporter = int (*)(const std::wstring& message, UINT type);

// Installs where ReportError shows its message; returns the previous one.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

}  // namespace platform
