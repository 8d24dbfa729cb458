/*
 * Reads, changes, exports and imports registry keys and values from the command line. RunDevreg
 * checks the argument count and picks a command; the command turns key text into a KeyPath with
 * ParseKey, works through scoped key handles and returns an exit code. Value carries raw stored
 * bytes between the registry and the text forms, so ExportLine and ParseData have to stay each
 * other's inverse. Import differs from the other commands in that it parses its whole input into
 * steps before it writes, and applies them inside one transaction.
 */
#include "platform/devreg/devreg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace platform {

namespace {

const char* const kUsage =
    "usage: devreg query KEY [NAME]\n"
    "       devreg set KEY NAME TYPE DATA      (TYPE: dword, sz, expand_sz, binary)\n"
    "       devreg delete KEY [NAME]\n"
    "       devreg export [KEY]\n"
    "       devreg import [FILE]               (standard input without FILE or with -)\n"
    "KEY begins with its root: HKCU or HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE.\n"
    "NAME \"\" is the key's unnamed value.\n";

// Exit codes: 0 done, 1 a key or value that is missing or a registry that
// failed, 2 input that was not understood (nothing was written).
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

// A key split into its root and the rest. The long root name is kept whichever form was typed, so
// HKCU and HKEY_CURRENT_USER give the same messages and export lines.
struct KeyPath {
    HKEY root = nullptr;
    std::wstring rootName;  // long form
    std::wstring subkey;    // below the root, without leading backslash

    std::wstring Full() const { return subkey.empty() ? rootName : rootName + L"\\" + subkey; }
};

// Fills key, or returns false with the reason in error and key possibly half filled. A bare root
// is accepted and has an empty subkey; callers that delete must refuse it themselves.
bool ParseKey(const std::string& text, KeyPath& key, std::string& error)
{
    const std::wstring wide = FromUtf8(text);
    const std::size_t slash = wide.find(L'\\');
    // Without a backslash, slash is npos and the whole text is taken as the root.
    const std::wstring root = wide.substr(0, slash);
    if (EqualsNoCase(root, L"HKCU") || EqualsNoCase(root, L"HKEY_CURRENT_USER")) {
        key.root = HKEY_CURRENT_USER;
        key.rootName = L"HKEY_CURRENT_USER";
    } else if (EqualsNoCase(root, L"HKLM") || EqualsNoCase(root, L"HKEY_LOCAL_MACHINE")) {
        key.root = HKEY_LOCAL_MACHINE;
        key.rootName = L"HKEY_LOCAL_MACHINE";
    } else {
        error = "unknown root \"" + ToUtf8(root) + "\" in key \"" + text +
                "\" (use HKCU, HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE)";
        return false;
    }
    key.subkey = slash == std::wstring::npos ? std::wstring() : wide.substr(slash + 1);
    while (!key.subkey.empty() && key.subkey.back() == L'\\')
        key.subkey.pop_back();
    if (key.subkey.empty())
        return true;
    std::size_t depth = 0;
    // For Software\Maker (14 characters) the names end at 8 and 14, start moves to 9 and then 15,
    // which ends the loop with depth 2. In Software\\Maker the second name would be empty, and the
    // key is refused.
    for (std::size_t start = 0; start <= key.subkey.size(); ++depth) {
        std::size_t end = key.subkey.find(L'\\', start);
        if (end == std::wstring::npos)
            end = key.subkey.size();
        const std::wstring_view name(key.subkey.data() + start, end - start);
        if (name.empty()) {
            error = "malformed key \"" + text + "\" (an empty name between backslashes)";
            return false;
        }
        if (name.size() > REG_MAX_NAME) {
            error = "key \"" + text.substr(0, 60) + "...\": a name is longer than " + std::to_string(REG_MAX_NAME) +
                    " characters";
            return false;
        }
        // ExportTree writes key names without escapes, so a line break in one would split its
        // [KEY] line. The message gives only the root, to keep the character off the terminal.
        for (wchar_t c : name) {
            if (c < 0x20 || c == 0x7F) {
                error = "key \"" + ToUtf8(key.rootName) + "\\...\": a name holds a control character";
                return false;
            }
        }
        start = end + 1;
    }
    if (depth > REG_MAX_DEPTH) {
        error = "key \"" + text.substr(0, 60) + "...\" is " + std::to_string(depth) + " levels deep (at most " +
                std::to_string(REG_MAX_DEPTH) + ")";
        return false;
    }
    return true;
}

using Key = ScopedKey;

// Words for the codes that registry calls commonly return here; the rest go to the general error
// text.
std::string ErrorText(LONG error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_DATA: return "invalid data";
    case ERROR_BAD_PATHNAME: return "malformed key path";
    case ERROR_INVALID_PARAMETER: return "invalid name";
    case ERROR_CANTOPEN: return "the registry database cannot be opened";
    case ERROR_REGISTRY_CORRUPT: return "the registry database is damaged or not a registry";
    case ERROR_BUSY: return "the registry database is busy";
    case ERROR_DISK_FULL: return "the disk is full";
    default: return platform::ErrorReason(static_cast<DWORD>(error));
    }
}

std::string TypeName(DWORD type)
{
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_NONE: return "REG_NONE";
    default: return "REG_TYPE_" + std::to_string(type);
    }
}

// Two lower-case digits per byte: the bytes 01 and FF with a comma between give 01,ff.
std::string Hex(const std::string& data, const char* separator)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out << separator;
        // The mask undoes sign extension where char is signed: FF would otherwise print as
        // ffffffff. The width is set for each byte because the stream drops it after one output.
        out << std::hex << std::setw(2) << std::setfill('0') << (static_cast<unsigned>(data[i]) & 0xFF);
    }
    return out.str();
}

// Lowest byte first, whatever the host's byte order: 1F 00 00 00 gives 31. Missing bytes would
// count as zero, so callers test for a size of 4 before they treat the data as a number.
DWORD DwordOf(const std::string& data)
{
    DWORD value = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
        value |= static_cast<DWORD>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

// The value's data as a person reads it.
std::string DisplayData(DWORD type, const std::string& data)
{
    // A REG_DWORD of another size is not read as a number; it falls through to the hex form, which
    // shows its real bytes.
    if (type == REG_DWORD && data.size() == 4)
        return std::to_string(DwordOf(data));
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return ToUtf8(RegStringText(data));
    return Hex(data, "");
}

// One registry value with its bytes as stored; for a string that means UTF-16 with its terminator.
// An empty name is the key's unnamed value.
struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string data;
};

// Asks for the size first, then for the data. On failure value may be partly filled and must not
// be used.
LONG ReadValue(HKEY key, const std::wstring& name, Value& value)
{
    DWORD size = 0;
    LONG error = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (error != ERROR_SUCCESS)
        return error;
    value.name = name;
    value.data.assign(size, '\0');
    error = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(value.data.data()),
                             &size);
    // The second call reports how much it really wrote, which can be less than the first
    // announced.
    value.data.resize(size);
    return error;
}

// The enumeration supplies names and ReadValue the data. A value that cannot be read is left out
// without a message, so listings and exports show what was readable.
std::vector<Value> Values(HKEY key)
{
    std::vector<Value> values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[REG_MAX_NAME + 1];
        // The call overwrites this with the name's length, so it needs the full capacity again on
        // each turn; the extra 1 is for the terminator.
        DWORD cch = REG_MAX_NAME + 1;
        DWORD size = 0;
        Value value;
        if (RegEnumValueW(key, i, name, &cch, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            break;
        if (ReadValue(key, name, value) == ERROR_SUCCESS)
            values.push_back(std::move(value));
    }
    return values;
}

// Collects the names before anything is done with them, so DeleteTree can remove children without
// shifting the indexes of an enumeration under way.
std::vector<std::wstring> Subkeys(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[REG_MAX_NAME + 1];
        DWORD cch = REG_MAX_NAME + 1;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name);
    }
    return names;
}

// Removes a key with everything below it.
LONG DeleteTree(HKEY parent, const std::wstring& name)
{
    {
        // The inner block closes the key before it is deleted below. Children go first, and the
        // first error stops the walk; outside a transaction, what was removed by then stays
        // removed.
        Key key;
        if (const LONG error = key.Open(parent, name); error != ERROR_SUCCESS)
            return error;
        for (const std::wstring& child : Subkeys(key.get())) {
            if (const LONG error = DeleteTree(key.get(), child); error != ERROR_SUCCESS)
                return error;
        }
    }
    return RegDeleteKeyW(parent, name.c_str());
}

// ---- export and import text ------------------------------------------------
//
// [HKEY_CURRENT_USER\Software\Maker]     a key (created on import)
// [-HKEY_CURRENT_USER\Software\Old]      a key removed with its tree
// "Name"="text"                          REG_SZ; \\ \" \n \r \t escaped
// @="text"                               the unnamed value
// "Name"=dword:0000001f                  REG_DWORD
// "Name"=hex:01,02                       REG_BINARY
// "Name"=hex(2):41,00,00,00              any other type, or a string whose
//                                        bytes are no plain text
// "Name"=-                               the value removed

std::string Quote(const std::wstring& text)
{
    std::string out = "\"";
    for (char c : ToUtf8(text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + '"';
}

// A string that the quoted form carries exactly: whole UTF-16 with one
// terminator at the end and no other control characters.
bool IsPlainString(const std::string& data)
{
    // Two zero bytes are the shortest plain string, the empty one. An odd size or a missing
    // terminator means that the quoted form would not give back the same bytes.
    if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] || data[data.size() - 2])
        return false;
    const std::wstring text = FromUtf16Le(data.substr(0, data.size() - 2));
    for (wchar_t c : text) {
        // A surrogate still present after decoding has no partner and cannot be written as UTF-8.
        // A zero also counts as a control character here, which refuses text with an inner
        // terminator.
        if ((c < 0x20 && c != L'\n' && c != L'\r' && c != L'\t') || (c >= 0xD800 && c < 0xE000))
            return false;
    }
    // The last word: encoding the text again must give exactly the stored bytes.
    return RegStringData(text) == data;
}

// Picks the readable form only where it loses nothing and otherwise writes the type number with
// the bytes. The number 31 becomes dword:0000001f, but a REG_DWORD of two bytes becomes hex(4):
// with those two bytes, so import restores it as it was.
std::string ExportLine(const Value& value)
{
    std::string line = value.name.empty() ? "@=" : Quote(value.name) + "=";
    if (value.type == REG_SZ && IsPlainString(value.data))
        return line + Quote(RegStringText(value.data));
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", DwordOf(value.data));
        return line + buffer;
    }
    if (value.type == REG_BINARY)
        return line + "hex:" + Hex(value.data, ",");
    return line + "hex(" + std::to_string(value.type) + "):" + Hex(value.data, ",");
}

// The key line precedes its values because import assigns a value to the last key line above it.
// Parents come before children, and a child that cannot be opened is left out with its tree.
void ExportTree(HKEY key, const std::wstring& path, std::ostream& out)
{
    out << '[' << ToUtf8(path) << "]\n";
    for (const Value& value : Values(key))
        out << ExportLine(value) << '\n';
    out << '\n';
    for (const std::wstring& name : Subkeys(key)) {
        Key child;
        if (child.Open(key, name) == ERROR_SUCCESS)
            ExportTree(child.get(), path + L"\\" + name, out);
    }
}

// One checked line of an import, ready to apply. DeleteValue uses only the name in value, the two
// key kinds ignore value, and line is kept for the error message if writing fails. The steps are
// initialized by position, so the order of the members matters.
struct ImportStep {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    KeyPath key;
    Value value;
    int line = 0;
};

// Reads a quoted text at line[pos]; pos ends after the closing quote.
bool ParseQuoted(const std::string& line, std::size_t& pos, std::wstring& text)
{
    // On success for "a\"b"=1, text is a"b and pos is 6, at the equals sign. After a failure pos
    // stands wherever reading stopped.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::string raw;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            text = FromUtf8(raw);
            return IsValidUtf8(raw);
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            switch (line[pos]) {
            case '\\': c = '\\'; break;
            case '"': c = '"'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            // An unknown escape is refused rather than taken literally, so a single backslash in a
            // hand-written path is reported instead of silently changing the text.
            default: return false;
            }
        }
        raw += c;
    }
    // The line ended before the closing quote.
    return false;
}

// Bytes as pairs of hex digits, in groups between commas ("01,02" or
// "0102"); a group of an odd number of digits is refused, never merged with
// its neighbour.
bool ParseHexBytes(const std::string& text, std::string& data)
{
    data.clear();
    // Nothing or only spaces is valid and means zero bytes, the form in which ExportLine writes
    // empty binary data.
    if (text.find_first_not_of(' ') == std::string::npos)
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string group = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Spaces around a group are dropped. A group of spaces alone becomes empty and is refused,
        // and so is the empty group after a trailing comma, as in "01,".
        group.erase(0, group.find_first_not_of(' '));
        group.erase(group.find_last_not_of(' ') + 1);
        if (group.empty() || group.size() % 2)
            return false;
        for (std::size_t i = 0; i < group.size(); i += 2) {
            // Both characters are tested first because stoi would accept a sign or a space, so
            // that "+1" would pass as a byte.
            if (!std::isxdigit(static_cast<unsigned char>(group[i])) ||
                !std::isxdigit(static_cast<unsigned char>(group[i + 1])))
                return false;
            data += static_cast<char>(std::stoi(group.substr(i, 2), nullptr, 16));
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Digits of the base and nothing else: no sign, space or second "0x".
bool ParseDwordText(const std::string& text, int base, DWORD& value)
{
    const auto isDigit = [base](char c) {
        return base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                          : std::isdigit(static_cast<unsigned char>(c)) != 0;
    };
    // strtoull accepts leading spaces and signs, so the characters are checked before it is
    // called.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    // strtoull reports overflow through errno and does not clear it on success. Numbers that fit
    // 64 bits but not 32, such as 4294967296, fall to the comparison below.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    if (errno || *end || parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<DWORD>(parsed);
    return true;
}

// Reads the text after the equals sign of an import line into type and bytes; the name is left
// alone. On false, value may already have been changed.
bool ParseData(const std::string& text, Value& value)
{
    std::size_t pos = 0;
    if (!text.empty() && text[0] == '"') {
        std::wstring str;
        // The closing quote must be the last character: text after it makes the line invalid
        // instead of being ignored.
        if (!ParseQuoted(text, pos, str) || pos != text.size())
            return false;
        value.type = REG_SZ;
        value.data = RegStringData(str);
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        DWORD v;
        // 14 is the 6 characters of "dword:" plus exactly 8 digits, so dword:1f is refused.
        if (text.size() != 14 || !ParseDwordText(text.substr(6), 16, v))
            return false;
        value.type = REG_DWORD;
        // Stores the low byte first, as DwordOf reads it: 0000001f becomes 1F 00 00 00.
        value.data = std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                                 static_cast<char>(v >> 24)};
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        value.type = REG_BINARY;
        return ParseHexBytes(text.substr(4), value.data);
    }
    if (text.rfind("hex(", 0) == 0) {
        // In hex(2):41,00,00,00 the bracket closes at 5, so the type is the text "2" and the bytes
        // start at 7. The type is decimal and not limited to the known ones, and the length is not
        // checked against it.
        const std::size_t close = text.find("):");
        DWORD type;
        if (close == std::string::npos || !ParseDwordText(text.substr(4, close - 4), 10, type))
            return false;
        value.type = type;
        return ParseHexBytes(text.substr(close + 2), value.data);
    }
    return false;
}

// Checks the text and collects steps without touching the registry. The first mistake ends it with
// its line number in error, and the caller must then discard the steps.
bool ParseImport(std::istream& in, std::vector<ImportStep>& steps, std::string& error)
{
    std::string line;
    int number = 0;
    KeyPath current;
    // Values are accepted only below a kept key; after a [-KEY] line a value would have no key to
    // belong to.
    enum { NoKey, KeptKey, RemovedKey } section = NoKey;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);  // a UTF-8 byte-order mark, as some editors write
        // Lines of a file with CR LF endings keep their CR after getline. It goes before the empty
        // test, so that blank lines of such files still count as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        // Comments are skipped before the UTF-8 test, so their bytes do not matter. Leading spaces
        // are not skipped: an indented line is taken as a value line and refused.
        if (line.empty() || line[0] == ';')
            continue;
        if (!IsValidUtf8(line)) {
            error = where + "the text is not valid UTF-8";
            return false;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                error = where + "a key line ends with ]";
                return false;
            }
            const bool remove = line.size() > 2 && line[1] == '-';
            ImportStep step{remove ? ImportStep::DeleteKey : ImportStep::CreateKey, {}, {}, number};
            // In [-HKCU\Old], 11 characters, the key starts at 2 and is 11 - 3 = 8 long; without
            // the minus it starts at 1 and two brackets are taken off.
            if (!ParseKey(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)), step.key, error)) {
                error = where + error;
                return false;
            }
            // A root on a plain key line is fine, since an export of a whole root begins with one.
            if (step.key.subkey.empty() && remove) {
                error = where + "a root cannot be removed";
                return false;
            }
            section = remove ? RemovedKey : KeptKey;
            // Copied before the step is moved away; the value lines below take their key from it.
            current = step.key;
            steps.push_back(std::move(step));
            continue;
        }
        if (section != KeptKey) {
            error = where + (section == NoKey ? "a value comes before any [KEY] line"
                                              : "a value follows a [-KEY] line, which removes its key");
            return false;
        }
        ImportStep step{ImportStep::SetValue, current, {}, number};
        std::size_t pos = 0;
        // For the unnamed value the name simply stays empty.
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, step.value.name)) {
            error = where + "expected \"NAME\"=DATA or @=DATA";
            return false;
        }
        if (step.value.name.size() > REG_MAX_NAME) {
            error = where + "the value name is longer than " + std::to_string(REG_MAX_NAME) + " characters";
            return false;
        }
        if (pos >= line.size() || line[pos] != '=') {
            error = where + "expected = after the value name";
            return false;
        }
        const std::string data = line.substr(pos + 1);
        // Only a bare minus removes the value; "-" in quotes is a text of one character.
        if (data == "-") {
            step.kind = ImportStep::DeleteValue;
        } else if (!ParseData(data, step.value)) {
            error = where + "data not understood: " + data.substr(0, 80);
            return false;
        }
        steps.push_back(std::move(step));
    }
    // getline stops the same way at the end of the input and at a read error. Without this test, a
    // file that broke off halfway would be imported as if complete.
    if (in.bad()) {
        error = std::string("the input cannot be read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- commands -----------------------------------------------------------

int Query(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    KeyPath path;
    std::string error;
    if (!ParseKey(args[1], path, error)) {
        err << "devreg: " << error << '\n';
        return kBadInput;
    }
    Key key;
    if (const LONG result = key.Open(path.root, path.subkey); result != ERROR_SUCCESS) {
        err << "devreg: key " << ToUtf8(path.Full()) << ": " << ErrorText(result) << '\n';
        return kFailed;
    }
    if (args.size() == 3) {
        Value value;
        if (const LONG result = ReadValue(key.get(), FromUtf8(args[2]), value); result != ERROR_SUCCESS) {
            err << "devreg: value \"" << args[2] << "\" in " << ToUtf8(path.Full()) << ": " << ErrorText(result)
                << '\n';
            return kFailed;
        }
        out << DisplayData(value.type, value.data) << '\n';
        return 0;
    }
    out << ToUtf8(path.Full()) << '\n';
    for (const Value& value : Values(key.get())) {
        out << "    " << (value.name.empty() ? "(Default)" : ToUtf8(value.name)) << '\t' << TypeName(value.type)
            << '\t' << DisplayData(value.type, value.data) << '\n';
    }
    for (const std::wstring& name : Subkeys(key.get()))
        out << ToUtf8(path.Full()) << '\\' << ToUtf8(name) << '\n';
    return 0;
}

// Checks type, data and name before it creates the key, so refused input leaves no empty key
// behind.
int Set(const std::vector<std::string>& args, std::ostream& err)
{
    KeyPath path;
    std::string error;
    if (!ParseKey(args[1], path, error)) {
        err << "devreg: " << error << '\n';
        return kBadInput;
    }
    const std::string& type = args[3];
    const std::string& text = args[4];
    Value value;
    value.name = FromUtf8(args[2]);
    if (type == "dword") {
        DWORD v;
        // The prefix decides the base: 0x1f is 31, while 010 is read as decimal 10. ParseDwordText
        // accepts no prefix, so it is cut off here.
        const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        if (!ParseDwordText(hex ? text.substr(2) : text, hex ? 16 : 10, v)) {
            err << "devreg: \"" << text << "\" is not a number from 0 to 4294967295 (decimal, or hex with 0x)\n";
            return kBadInput;
        }
        value.type = REG_DWORD;
        value.data = std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                                 static_cast<char>(v >> 24)};
    } else if (type == "sz" || type == "expand_sz") {
        if (!IsValidUtf8(text)) {
            err << "devreg: the text is not valid UTF-8\n";
            return kBadInput;
        }
        value.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        value.data = RegStringData(FromUtf8(text));
    } else if (type == "binary") {
        if (!ParseHexBytes(text, value.data)) {
            err << "devreg: \"" << text << "\" is not hex bytes (pairs of hex digits, commas allowed)\n";
            return kBadInput;
        }
        value.type = REG_BINARY;
    } else {
        err << "devreg: unknown type \"" << type << "\" (use dword, sz, expand_sz or binary)\n";
        return kBadInput;
    }
    if (value.name.size() > REG_MAX_NAME) {
        err << "devreg: the value name is longer than " << REG_MAX_NAME << " characters\n";
        return kBadInput;
    }
    Key key;
    // Creates the key if it does not exist, so a value can be set below a new path in one command.
    LONG result = key.Create(path.root, path.subkey);
    if (result == ERROR_SUCCESS)
        result = RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(value.data.data()), static_cast<DWORD>(value.data.size()));
    if (result != ERROR_SUCCESS) {
        err << "devreg: cannot write " << ToUtf8(path.Full()) << ": " << ErrorText(result) << '\n';
        return kFailed;
    }
    return 0;
}

int Delete(const std::vector<std::string>& args, std::ostream& err)
{
    KeyPath path;
    std::string error;
    if (!ParseKey(args[1], path, error)) {
        err << "devreg: " << error << '\n';
        return kBadInput;
    }
    LONG result;
    // A third argument means one value; an empty one is the unnamed value, not the whole key.
    if (args.size() == 3) {
        Key key;
        result = key.Open(path.root, path.subkey);
        if (result == ERROR_SUCCESS)
            result = RegDeleteValueW(key.get(), FromUtf8(args[2]).c_str());
    } else if (path.subkey.empty()) {
        err << "devreg: a root cannot be deleted\n";
        return kBadInput;
    } else {
        // A key is deleted through its parent: Software\Maker opens Software and deletes Maker.
        // Directly below the root, slash is npos, the parent is the root itself, and npos + 1
        // wraps to 0, so substr gives the whole name.
        const std::size_t slash = path.subkey.rfind(L'\\');
        const std::wstring parent = slash == std::wstring::npos ? std::wstring() : path.subkey.substr(0, slash);
        Key key;
        result = key.Open(path.root, parent);
        if (result == ERROR_SUCCESS)
            result = DeleteTree(key.get(), path.subkey.substr(slash + 1));
    }
    if (result != ERROR_SUCCESS) {
        err << "devreg: cannot delete " << ToUtf8(path.Full()) << (args.size() == 3 ? " value \"" + args[2] + "\"" : "")
            << ": " << ErrorText(result) << '\n';
        return kFailed;
    }
    return 0;
}

int Export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // One entry for ParseKey to fill; without a KEY argument the list is replaced by both roots.
    std::vector<KeyPath> keys(1);
    std::string error;
    if (args.size() == 2) {
        if (!ParseKey(args[1], keys[0], error)) {
            err << "devreg: " << error << '\n';
            return kBadInput;
        }
    } else {
        keys = {{HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L""}, {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L""}};
    }
    // Written as a comment line, which import skips.
    out << "; devreg export\n\n";
    for (const KeyPath& path : keys) {
        Key key;
        if (const LONG result = key.Open(path.root, path.subkey); result != ERROR_SUCCESS) {
            err << "devreg: key " << ToUtf8(path.Full()) << ": " << ErrorText(result) << '\n';
            return kFailed;
        }
        ExportTree(key.get(), path.Full(), out);
    }
    return 0;
}

// Removing what is not there counts as done, so the same import can be applied again with the same
// result.
LONG ApplyImportStep(const ImportStep& step)
{
    if (step.kind == ImportStep::DeleteKey) {
        const std::size_t slash = step.key.subkey.rfind(L'\\');
        Key parent;
        if (parent.Open(step.key.root, slash == std::wstring::npos ? L"" : step.key.subkey.substr(0, slash)) !=
            ERROR_SUCCESS)
            return ERROR_SUCCESS;  // nothing there to remove
        const LONG result = DeleteTree(parent.get(), step.key.subkey.substr(slash + 1));
        return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
    }
    Key key;
    // Runs for a value removal too; the key line above it has created the key by then, so nothing
    // extra appears.
    LONG result = key.Create(step.key.root, step.key.subkey);
    if (result == ERROR_SUCCESS && step.kind == ImportStep::SetValue) {
        result = RegSetValueExW(key.get(), step.value.name.c_str(), 0, step.value.type,
                                reinterpret_cast<const BYTE*>(step.value.data.data()),
                                static_cast<DWORD>(step.value.data.size()));
    } else if (result == ERROR_SUCCESS && step.kind == ImportStep::DeleteValue) {
        result = RegDeleteValueW(key.get(), step.value.name.c_str());
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    }
    return result;
}

// The whole import is checked first, then written as one transaction: all
// of it or, after any failure or an interruption, none of it.
int Import(const std::vector<std::string>& args, std::istream& in, std::ostream& err)
{
    std::ifstream file;
    std::istream* source = &in;
    if (args.size() == 2 && args[1] != "-") {
        struct stat st{};
        // Looked at before opening because a folder can be opened as a stream on Linux and would
        // fail only at the first read, with a less useful message.
        if (stat(args[1].c_str(), &st) != 0) {
            err << "devreg: cannot read " << args[1] << ": " << std::strerror(errno) << '\n';
            return kBadInput;
        }
        if (S_ISDIR(st.st_mode)) {
            err << "devreg: cannot read " << args[1] << ": it is a folder, not a file\n";
            return kBadInput;
        }
        file.open(args[1], std::ios::binary);
        if (!file) {
            err << "devreg: cannot read " << args[1] << ": " << std::strerror(errno) << '\n';
            return kBadInput;
        }
        source = &file;
    }
    std::vector<ImportStep> steps;
    std::string error;
    if (!ParseImport(*source, steps, error)) {
        err << "devreg: " << error << " (nothing was written)\n";
        return kBadInput;
    }
    // Begun only once the whole input has been understood. The steps are not handed the
    // transaction: their writes belong to it because it is alive around them, and leaving this
    // function before Commit abandons them.
    RegistryTransaction transaction;
    if (transaction.Error() != ERROR_SUCCESS) {
        err << "devreg: cannot write: " << ErrorText(transaction.Error()) << " (nothing was written)\n";
        return kFailed;
    }
    // Kept in file order, since a [-KEY] line followed by [KEY] replaces a key, while the reverse
    // order would leave it removed.
    for (const ImportStep& step : steps) {
        if (const LONG result = ApplyImportStep(step); result != ERROR_SUCCESS) {
            err << "devreg: line " << step.line << ": cannot write " << ToUtf8(step.key.Full()) << ": "
                << ErrorText(result) << " (nothing was written)\n";
            return kFailed;
        }
    }
    if (const LONG result = transaction.Commit(); result != ERROR_SUCCESS) {
        err << "devreg: cannot write: " << ErrorText(result) << " (nothing was written)\n";
        return kFailed;
    }
    return 0;
}

}  // namespace

// The counts tested here are what lets the commands index args without checks of their own, so a
// new argument has to be allowed for in both places. A known command with a wrong count ends like
// an unknown one: usage on err and exit code 2, whereas a request for help goes to out with 0.
int RunDevreg(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string command = args.empty() ? std::string() : args[0];
    const std::size_t n = args.size();
    if (command == "query" && (n == 2 || n == 3))
        return Query(args, out, err);
    if (command == "set" && n == 5)
        return Set(args, err);
    if (command == "delete" && (n == 2 || n == 3))
        return Delete(args, err);
    if (command == "export" && n <= 2)
        return Export(args, out, err);
    if (command == "import" && n <= 2)
        return Import(args, in, err);
    if (command == "help" || command == "--help" || command == "-h") {
        out << kUsage;
        return 0;
    }
    err << kUsage;
    return kBadInput;
}

}  // namespace platform
