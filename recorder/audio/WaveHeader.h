// The header of a PCM WAV file: read from any RIFF/WAVE file, written in the
// canonical 44-byte form, and its sizes patched as a recording grows.
#pragma once

#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/files/cfile.h"

class CWaveHeader {
public:
    CWaveHeader();

    // The ids and format size of a canonical header; no extra format bytes.
    // Other fields are left as they are.
    void Reset();
    // Every field for a new file: sizes 0, data at offset 44.
    void Build(DWORD sampleRate, WORD bitsPerSample, WORD channels, WORD formatTag);
    // Parses the header from the file's current position (its start). On
    // success the file stands at the first sample byte. False for a file
    // that is no WAV file; a read error of the file raises its exception.
    bool Read(CFile& file);
    // Writes the 44-byte layout at the file's current position.
    void Write(CFile& file);
    // Rewrites the RIFF and data sizes where the file keeps them, for a file
    // now fileLength bytes long, and leaves the file at its end.
    void PatchSizes(CFile& file, ULONGLONG fileLength);
    // Rewrites the RIFF size alone, for a file of fileLength bytes whose
    // samples are followed by other chunks, and leaves the file at its end.
    void PatchRiffSize(CFile& file, ULONGLONG fileLength);

    // Where the samples begin, as Read found it (44 for a built header).
    ULONGLONG DataOffset() const { return m_dataOffset; }

    BYTE m_riffId[4];
    DWORD m_riffSize;
    BYTE m_formType[4];
    BYTE m_formatId[4];
    DWORD m_formatSize;
    WORD m_formatTag;
    WORD m_channels;
    DWORD m_sampleRate;
    DWORD m_avgBytesPerSec;
    WORD m_blockAlign;
    WORD m_bitsPerSample;
    BYTE m_dataId[4];
    DWORD m_dataSize;
    // The format chunk's bytes beyond the first 16, kept in memory only.
    std::unique_ptr<BYTE[]> m_extraFormat;
    DWORD m_extraFormatSize;

private:
    ULONGLONG m_dataSizeOffset = 40;
    ULONGLONG m_dataOffset = 44;
};

// The sample bytes a file of fileLength bytes really holds of those its
// header counts: the header's data size, or, for a file cut short after its
// header was written (a cut copy, a truncated download), the whole sample
// frames that are there.
DWORD HeldDataSize(const CWaveHeader& header, ULONGLONG fileLength);

// The end of the last whole sample frame of a file of fileLength bytes whose
// samples run to its end: a byte or two of a frame cut off is not counted.
ULONGLONG WholeFramesEnd(const CWaveHeader& header, ULONGLONG fileLength);

// The audio engine's exception: its code (one of the enum's, kept) selects
// its message; any other code reads "Unknown error."
class CWaveIOException : public CException {
public:
    enum {
        noError = 0,
        cannotOpenFile = 1,
        cannotCreateFile = 2,
        cannotOpenDevice = 3,
        cannotReadHeader = 4,
        unsupportedFormat = 5,
    };
    // The code selects the message. A file error also keeps the system's
    // error number and the path, for callers that can say more than the
    // message.
    explicit CWaveIOException(int code, DWORD osError = ERROR_SUCCESS, std::wstring path = {});
    BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int GetCode() const { return m_code; }
    DWORD GetOsError() const { return m_osError; }
    const std::wstring& GetPath() const { return m_path; }

private:
    int m_code;
    const wchar_t* m_message;
    DWORD m_osError;
    std::wstring m_path;
};
