// The class library's file object and its exception, on the device's file
// namespace. Open reports failure without raising; Read, Write, Seek,
// SetLength, Flush, Close and Remove raise a heap-allocated CFileException
// (thrown by pointer, disposed of with Delete) when the file system fails.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/exception.h"
#include "platform/base/wintypes.h"

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr);

    BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    // The cause that fits an error number of the handheld.
    static int OsErrorToException(LONG lOsError);
    [[noreturn]] static void ThrowOsError(LONG lOsError, LPCWSTR lpszFileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Ours: with modeCreate, a file of that name is never replaced;
        // Open fails with ERROR_FILE_EXISTS instead.
        modeCreateNew = 0x10000,
        // Ours: with modeCreate | modeCreateNew, the file is made under a
        // hidden name in its folder and takes its own name only at Publish,
        // so nothing under that name is ever partial. Closed before then,
        // it is removed; one left by a crash is removed by the folder's
        // next listing. It is held as by shareExclusive.
        modeCreateUnnamed = 0x20000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Closes the file without raising.
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate without modeNoTruncate creates the file or empties it.
    // shareExclusive holds the file against every other shareExclusive open
    // (of any process) until it is closed: such an open fails with
    // ERROR_SHARING_VIOLATION; other opens are not affected. Folders are
    // never opened (ERROR_DIRECTORY). FALSE on failure, with pError filled
    // in and the error number in GetLastError.
    BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // Returns the count read, less than nCount only at the end of the file.
    UINT Read(void* lpBuf, UINT nCount);
    // Raises when fewer than nCount bytes could be written.
    void Write(const void* lpBuf, UINT nCount);
    // Returns the new position from the start.
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    void SetLength(ULONGLONG dwNewLen);
    // Writes the file's data through to the storage.
    void Flush();
    void Close();
    // Closes without raising.
    void Abort();

    static void Remove(LPCWSTR lpszFileName);

    // Gives a file opened with modeCreateUnnamed its name, never replacing
    // a file that took it meanwhile (ERROR_FILE_EXISTS), and makes the new
    // name last a crash. What was written should be flushed first. FALSE on
    // failure, with the error number in GetLastError; the file stays open
    // and unnamed.
    BOOL Publish();
    // False between an open with modeCreateUnnamed and its Publish.
    bool IsPublished() const { return m_publishAs.empty(); }

    bool IsOpen() const { return m_fd >= 0; }
    const std::wstring& GetFilePath() const { return m_path; }
    // Whether the open file is still the one its path leads to: false once
    // its storage is no longer mounted where it was (also when unmounted
    // lazily, while writes still succeed) or the file was removed.
    bool IsStillAtItsPath() const;

private:
    [[noreturn]] void ThrowErrno(int err, int cause = -1) const;
    DWORD OpenUnnamed(LPCWSTR lpszFileName);
    // An unnamed file closed before Publish goes.
    void RemoveIfUnnamed();

    int m_fd = -1;
    std::wstring m_path;
    std::string m_hostPath;  // where the file was opened
    std::string m_publishAs;  // the host path an unnamed file takes at Publish
    // Where the descriptor stands, kept here so that asking, or seeking to
    // where it already is, costs no system call.
    std::atomic<ULONGLONG> m_position{0};
};
