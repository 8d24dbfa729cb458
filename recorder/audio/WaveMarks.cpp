/*
 * Keeps a recording's marks in two places: as cue and label chunks after the samples of its WAV
 * file, and as lines of a hidden text journal beside it. The chunk functions work from a header
 * that Read has filled; TrailingChunks walks what follows the samples, and chunks that are not
 * marks are carried over as bytes. Writing replaces what follows the samples and then patches the
 * RIFF size. The journal is appended to line by line or replaced by a rename, and its reader takes
 * whole lines only.
 */
#include "recorder/audio/WaveMarks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <string_view>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "recorder/audio/WaveRepair.h"

namespace {

DWORD GetLe32(const BYTE* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<DWORD>(at[3]) << 24); }

void PutLe32(std::string& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

bool IdIs(const BYTE* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// A chunk of what follows the samples: where it starts and its body's size.
struct Chunk {
    BYTE id[4];
    BYTE form[4];  // a LIST's type
    ULONGLONG start;
    DWORD size;
    // Chunks start at even offsets: an odd body is followed by a pad byte that size does not
    // count.
    ULONGLONG End() const { return start + 8 + size + (size & 1); }
};

// Where the first chunk after the samples starts: 1001 bytes of samples from offset 44 end at
// 1045, so the next chunk stands at 1046.
ULONGLONG DataEnd(const CWaveHeader& header)
{
    const ULONGLONG end = header.DataOffset() + header.m_dataSize;
    return end + (end & 1);
}

// The chunks after the samples, as far as they are whole and within the
// RIFF size (a recording cut short has samples there, not chunks).
std::vector<Chunk> TrailingChunks(CFile& file, const CWaveHeader& header)
{
    std::vector<Chunk> chunks;
    const ULONGLONG riffEnd = std::min<ULONGLONG>(static_cast<ULONGLONG>(header.m_riffSize) + 8, file.GetLength());
    for (ULONGLONG at = DataEnd(header); at + 8 <= riffEnd;) {
        BYTE head[12] = {};
        file.Seek(static_cast<LONGLONG>(at), CFile::begin);
        if (file.Read(head, 12) < 8)
            break;
        Chunk chunk{};
        std::memcpy(chunk.id, head, 4);
        std::memcpy(chunk.form, head + 8, 4);
        chunk.start = at;
        chunk.size = GetLe32(head + 4);
        // The pad byte is not asked for, so an odd last chunk without one still counts as whole.
        if (at + 8 + chunk.size > riffEnd)
            break;
        chunks.push_back(chunk);
        at = chunk.End();
    }
    return chunks;
}

std::string ReadBody(CFile& file, const Chunk& chunk)
{
    // TrailingChunks has checked the size against the file's length, so no larger string is asked
    // for. A short read gives an empty body, which ReadTrailerAt passes over.
    std::string body(chunk.size, '\0');
    file.Seek(static_cast<LONGLONG>(chunk.start + 8), CFile::begin);
    if (file.Read(body.data(), chunk.size) < chunk.size)
        body.clear();
    return body;
}

// A LIST of another type, such as INFO, is foreign and is kept as it is. form says something only
// when the body has its 4 bytes.
bool IsMarksChunk(const Chunk& chunk)
{
    return IdIs(chunk.id, "cue ") || (IdIs(chunk.id, "LIST") && chunk.size >= 4 && IdIs(chunk.form, "adtl"));
}

// A label's text: UTF-8 as written here, Latin-1 as older editors write it.
std::wstring LabelText(std::string_view bytes)
{
    bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
    if (platform::IsValidUtf8(bytes))
        return platform::FromUtf8(bytes);
    std::wstring text;
    // A lone E9 is not valid UTF-8 and becomes U+00E9 here, as Latin-1 byte values are the code
    // points.
    for (const char c : bytes)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

std::string MarksChunks(const std::vector<WaveMark>& marks)
{
    std::string cue = "cue ";
    // Each point takes 24 bytes after the count, so two marks give 4 + 48 = 52.
    PutLe32(cue, static_cast<DWORD>(4 + 24 * marks.size()));
    PutLe32(cue, static_cast<DWORD>(marks.size()));
    std::string labels;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const DWORD id = static_cast<DWORD>(i + 1);
        PutLe32(cue, id);
        PutLe32(cue, marks[i].frame);  // its place in play order
        cue += "data";
        PutLe32(cue, 0);  // the data chunk's start, and its block's: the samples are one chunk
        PutLe32(cue, 0);
        PutLe32(cue, marks[i].frame);
        const std::string text = platform::ToUtf8(marks[i].label);
        labels += "labl";
        // The id's 4 bytes, the text and its terminator: "Mark 1" gives 11. With the 8 bytes
        // before them the entry has 19, so the pad below makes it 20, which the size does not
        // tell.
        PutLe32(labels, static_cast<DWORD>(4 + text.size() + 1));
        PutLe32(labels, id);
        labels += text;
        labels.push_back('\0');
        if (labels.size() & 1)
            labels.push_back('\0');
    }
    std::string list = "LIST";
    PutLe32(list, static_cast<DWORD>(4 + labels.size()));
    list += "adtl";
    return cue + list + labels;
}

WaveTrailer ReadTrailerAt(CFile& file, const CWaveHeader& header)
{
    WaveTrailer trailer;
    // Points and labels are gathered apart and joined after the loop, since the label list may
    // stand before or after the cue chunk. A later cue chunk that parses replaces the points of an
    // earlier one.
    std::vector<std::pair<DWORD, DWORD>> points;  // id, frame
    std::map<DWORD, std::wstring> labels;
    for (const Chunk& chunk : TrailingChunks(file, header)) {
        trailer.any = true;
        if (!IsMarksChunk(chunk)) {
            trailer.foreign = true;
            continue;
        }
        const std::string body = ReadBody(file, chunk);
        const auto* bytes = reinterpret_cast<const BYTE*>(body.data());
        if (IdIs(chunk.id, "cue ")) {
            if (body.size() < 4)
                continue;
            const DWORD count = GetLe32(bytes);
            // Dividing the room rather than multiplying the count keeps a huge count from
            // overflowing.
            if (count > (body.size() - 4) / 24)
                continue;  // not a cue chunk that parses
            points.clear();
            for (DWORD i = 0; i < count; ++i) {
                const BYTE* point = bytes + 4 + 24 * i;
                points.emplace_back(GetLe32(point), GetLe32(point + 20));
            }
            continue;
        }
        // The associated data list: each labl names a point by its id.
        for (std::size_t at = 4; at + 8 <= body.size();) {
            const DWORD size = GetLe32(bytes + at + 4);
            if (size > body.size() - at - 8)
                break;
            if (IdIs(bytes + at, "labl") && size >= 4)
                labels[GetLe32(bytes + at + 8)] = LabelText(std::string_view(body).substr(at + 12, size - 4));
            at += 8 + size + (size & 1);
        }
    }
    const DWORD frames = header.m_blockAlign ? header.m_dataSize / header.m_blockAlign : 0;
    for (const auto& [id, frame] : points) {
        // A mark may stand right at the end, where frame equals frames; beyond that it is dropped.
        // With a block size of 0, frames is 0.
        if (frame > frames)
            continue;
        const auto label = labels.find(id);
        trailer.marks.push_back({frame, label != labels.end() ? label->second : std::wstring()});
    }
    SortByPlace(trailer.marks);
    return trailer;
}

}  // namespace

std::wstring MarkLabel(std::size_t number) { return L"Mark " + std::to_wstring(number); }

// "Mark 12" passes; "Mark " and "Mark 1a" do not.
bool IsNumberedMarkLabel(const std::wstring& label)
{
    return label.rfind(L"Mark ", 0) == 0 && label.size() > 5 &&
           label.find_first_not_of(L"0123456789", 5) == std::wstring::npos;
}

void SortByPlace(std::vector<WaveMark>& marks)
{
    // Stable, so marks on the same frame keep the order they had.
    std::stable_sort(marks.begin(), marks.end(), [](const WaveMark& a, const WaveMark& b) { return a.frame < b.frame; });
}

WaveTrailer ReadTrailer(CFile& file, const CWaveHeader& header)
{
    // The caller's place in the file (the first sample, after Read) is kept.
    const ULONGLONG place = file.GetPosition();
    WaveTrailer trailer = ReadTrailerAt(file, header);
    file.Seek(static_cast<LONGLONG>(place), CFile::begin);
    return trailer;
}


std::string ForeignChunks(CFile& file, const CWaveHeader& header)
{
    const ULONGLONG place = file.GetPosition();
    std::string chunks;
    for (const Chunk& chunk : TrailingChunks(file, header)) {
        if (IsMarksChunk(chunk))
            continue;
        std::string whole(static_cast<std::size_t>(chunk.End() - chunk.start), '\0');
        file.Seek(static_cast<LONGLONG>(chunk.start), CFile::begin);
        whole.resize(file.Read(whole.data(), static_cast<UINT>(whole.size())));
        chunks += whole;
    }
    file.Seek(static_cast<LONGLONG>(place), CFile::begin);
    return chunks;
}

// The foreign chunks are in memory before WriteTrailer starts, which writes over the place they
// stand in.
void WriteMarks(CFile& file, CWaveHeader& header, std::vector<WaveMark> marks)
{
    // The other chunks keep their bytes and come first.
    WriteTrailer(file, header, ForeignChunks(file, header), std::move(marks));
}

void WriteTrailer(CFile& file, CWaveHeader& header, const std::string& foreign, std::vector<WaveMark> marks)
{
    const DWORD frames = header.m_blockAlign ? header.m_dataSize / header.m_blockAlign : 0;
    marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const WaveMark& mark) { return mark.frame > frames; }),
                marks.end());
    SortByPlace(marks);
    std::string trailer = foreign;
    if (!marks.empty())
        trailer += MarksChunks(marks);

    const ULONGLONG dataEnd = header.DataOffset() + header.m_dataSize;
    std::string bytes;
    if (!trailer.empty() && (dataEnd & 1))
        bytes.push_back('\0');  // the pad byte after an odd data chunk
    bytes += trailer;
    file.Seek(static_cast<LONGLONG>(dataEnd), CFile::begin);
    if (!bytes.empty())
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    const ULONGLONG end = dataEnd + bytes.size();
    // Cuts off what is left of a longer trailer that stood here before.
    file.SetLength(end);
    // TrailingChunks looks no further than the RIFF size, so without this the added chunks would
    // not be found.
    header.PatchRiffSize(file, end);
}

MemoMarks ReadMemoMarks(const std::wstring& path)
{
    MemoMarks memo;
    CFile file;
    CWaveHeader header;
    try {
        if (file.Open(path.c_str(), CFile::modeRead) && header.Read(file)) {
            memo.sampleRate = header.m_sampleRate;
            memo.marks = ReadMarks(file, header);
        }
    } catch (CException* e) {
        e->Delete();
    }
    return memo;
}

bool AddMemoMark(const std::wstring& path, DWORD milliseconds)
{
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive))
        return false;
    try {
        CWaveHeader header;
        if (!header.Read(file) || header.m_blockAlign == 0) {
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        }
        if (AwaitsRepair(file, header, path)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        const ULONGLONG frames = header.m_dataSize / header.m_blockAlign;
        // 1500 ms at 44100 frames a second is frame 66150. A time past the end becomes the end,
        // which WriteTrailer still accepts.
        const ULONGLONG frame = std::min<ULONGLONG>(static_cast<ULONGLONG>(milliseconds) * header.m_sampleRate / 1000, frames);
        std::vector<WaveMark> marks = ReadMarks(file, header);
        // Numbered by how many marks there are, whatever their labels: after two marks comes "Mark
        // 3".
        marks.push_back({static_cast<DWORD>(frame), MarkLabel(marks.size() + 1)});
        WriteMarks(file, header, std::move(marks));
        // Inside the try, so that an exception from flushing or closing is reported as a failure
        // too.
        file.Flush();
        file.Close();
    } catch (CException* e) {
        // fileError points into e, so its number is read before e is deleted. Other exceptions are
        // told as a write fault.
        const auto* fileError = dynamic_cast<CFileException*>(e);
        SetLastError(fileError ? static_cast<DWORD>(fileError->m_lOsError) : ERROR_WRITE_FAULT);
        e->Delete();
        return false;
    }
    return true;
}

std::wstring HiddenPathBeside(const std::wstring& recordingPath, const std::wstring& suffix)
{
    // The limit is on the name alone, in UTF-8 bytes and without the folder. "a.wav" with ".marks"
    // becomes ".a.wav.marks".
    constexpr std::size_t kLongestName = 255;
    const std::size_t slash = recordingPath.find_last_of(L"/\\");
    const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring folder = recordingPath.substr(0, start), name = recordingPath.substr(start);
    std::wstring hidden = L"." + name + suffix;
    if (platform::ToUtf8(hidden).size() <= kLongestName)
        return folder + hidden;
    // FNV-1a of the name's bytes: the same in every run and every build, as
    // the journal must be found by the next one.
    unsigned long long fnv = 0xcbf29ce484222325ull;
    for (const char c : platform::ToUtf8(name))
        fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    wchar_t hash[20];
    std::swprintf(hash, std::size(hash), L"~%016llx", fnv);
    std::wstring kept = name;
    // The hash is of the whole name, so long names that begin alike are still told apart. A name
    // of 300 ASCII letters with ".marks" keeps 231 of them: 1 + 231 + 17 + 6 = 255.
    while (!kept.empty() && platform::ToUtf8(L"." + kept + hash + suffix).size() > kLongestName)
        kept.pop_back();
    return folder + L"." + kept + hash + suffix;
}

std::wstring MarksJournalPath(const std::wstring& recordingPath) { return HiddenPathBeside(recordingPath, L".marks"); }

namespace {

// Adds the lines at the journal's end (making it) and makes them last.
bool AppendLines(const std::wstring& journalPath, const std::string& lines)
{
    CFile journal;
    // modeNoTruncate keeps the lines already there. An empty text still makes the file, which
    // ReadMarksJournal then reports as existing.
    if (!journal.Open(journalPath.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite))
        return false;
    try {
        journal.SeekToEnd();
        journal.Write(lines.data(), static_cast<UINT>(lines.size()));
        journal.Flush();
        journal.Close();
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return true;
}

bool ParseNumber(std::string_view digits, unsigned long long& value)
{
    value = 0;
    // Ten digits hold the largest DWORD, 4294967295, and cannot overflow value; 4294967296 is
    // refused at the end.
    if (digits.empty() || digits.size() > 10)
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 0xFFFFFFFFull;
}

std::string JournalLines(const std::vector<WaveMark>& marks)
{
    std::string lines;
    for (const WaveMark& mark : marks) {
        std::string label = platform::ToUtf8(mark.label);
        // A line break in a label would split its line. A tab may stay, as the reader splits at
        // the first one.
        std::replace_if(label.begin(), label.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        lines += std::to_string(mark.frame) + '\t' + label + '\n';
    }
    return lines;
}

}  // namespace

bool AddToMarksJournal(const std::wstring& journalPath, const std::vector<WaveMark>& marks)
{
    return AppendLines(journalPath, JournalLines(marks));
}

bool WriteMarksJournal(const std::wstring& journalPath, const std::vector<WaveMark>& marks)
{
    // Written whole beside it, then in its place in one rename.
    const std::wstring fresh = journalPath + L"~";
    // AppendLines adds to what is there, so a leftover from an earlier try has to go first.
    RemoveMarksJournal(fresh);
    DWORD error = ERROR_SUCCESS;
    const std::string path = platform::HostPath(journalPath, platform::PathUse::Create, &error);
    // Until the rename the old journal stands as it was. The new one holds mark lines only, so an
    // end line is gone after this.
    if (path.empty() || !AppendLines(fresh, JournalLines(marks)) || std::rename((path + "~").c_str(), path.c_str()) != 0) {
        RemoveMarksJournal(fresh);
        return false;
    }
    return true;
}

bool EndMarksJournal(const std::wstring& journalPath, DWORD dataSize)
{
    return AppendLines(journalPath, "end\t" + std::to_string(dataSize) + '\n');
}

MarksJournal ReadMarksJournal(const std::wstring& journalPath)
{
    MarksJournal journal;
    CFile in;
    if (!in.Open(journalPath.c_str(), CFile::modeRead))
        return journal;
    journal.exists = true;
    std::string text;
    try {
        char buffer[4096];
        for (UINT n; (n = in.Read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
    } catch (CException* e) {
        e->Delete();  // what was read counts
    }
    // Whole lines only: one cut off by a crash is left out.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view line = std::string_view(text).substr(at, end - at);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        unsigned long long number = 0;
        // The last end line that parses counts, and marks after it are still taken. Lines of any
        // other shape are passed over.
        if (line.substr(0, tab) == "end") {
            if (ParseNumber(line.substr(tab + 1), number)) {
                journal.ended = true;
                journal.dataSize = static_cast<DWORD>(number);
            }
        } else if (ParseNumber(line.substr(0, tab), number)) {
            journal.marks.push_back({static_cast<DWORD>(number), platform::FromUtf8(line.substr(tab + 1))});
        }
    }
    return journal;
}

bool RemoveMarksJournal(const std::wstring& journalPath)
{
    // A journal that is not there counts as removed, so callers need not look first.
    return DeleteFileW(journalPath.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
}
