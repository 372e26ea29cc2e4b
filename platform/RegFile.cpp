/*
 * Reads registry export text into a list of entries, finds and changes keys and values in it, and
 * writes it back. Parse settles the encoding and hands UTF-8 to ParseText, which makes one entry
 * per key line, value or other line. An entry keeps its raw text beside what was understood of it,
 * so Serialize only joins the texts, and an unchanged file comes out byte for byte. AddKey and Set
 * touch single entries and at most add a missing line end to a neighbour. They rely on entries_
 * holding at least the header line.
 */
#include "platform/RegFile.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

namespace selbrin {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Room for "xx," on a line of a hex list before it is continued, as the registry editor wraps.
constexpr size_t kHexLineWidth = 78;

// Exact conversions only: the Qt decoders and encoders are told to keep a leading BOM as a
// character, and any invalid sequence makes the whole conversion fail.
constexpr auto kExact = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

std::optional<QString> DecodeExactly(std::string_view bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, kExact);
    // The conversion runs only when the result becomes a QString; with auto here, hasError below
    // would be asked before anything was decoded.
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<std::string> EncodeExactly(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, kExact);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return std::nullopt;  // e.g. a lone surrogate in UTF-16 input
    return bytes.toStdString();
}

bool IsUtf8(std::string_view bytes) { return DecodeExactly(bytes, QStringConverter::Utf8).has_value(); }

// substr stops at the end of s, so an s shorter than prefix compares unequal instead of being read
// past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Changes ASCII letters only, whatever the locale. The bytes of a multi-byte UTF-8 character stay
// as they are, so É and é count as different in key and value names.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A key or value name folded for comparison.
std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One to maxDigits hex digits and nothing else.
std::optional<uint32_t> ParseHex(std::string_view digits, size_t maxDigits) {
    // Callers allow at most eight digits, which just fill the 32 bits of n; with more, the shift
    // below would push the first ones out.
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    uint32_t n = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        n = (n << 4) | static_cast<uint32_t>(d);
    }
    return n;
}

// The comma-separated bytes of a hex: list, continuation lines already joined.
std::optional<std::vector<uint8_t>> ParseByteList(std::string_view list) {
    std::vector<uint8_t> bytes;
    list = TrimBlanks(list);
    if (list.empty()) return bytes;
    while (true) {
        const size_t comma = list.find(',');
        // Without a further comma, substr takes the rest of the list. A comma at the very end
        // leaves an empty piece, which ParseHex refuses: "0a,ff" gives 10 and 255, "0a," fails.
        const auto byte = ParseHex(TrimBlanks(list.substr(0, comma)), 2);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*byte));
        if (comma == std::string_view::npos) return bytes;
        list.remove_prefix(comma + 1);
    }
}

// A quoted name or string starting at s[pos] == '"'; only \\ and \" are escapes.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
    // On success pos ends just past the closing quote, where the caller reads on: for "a\"b"= from
    // pos 0, out becomes a"b and pos is 6, the equals sign. On failure out may hold part of the
    // text.
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) return false;
            out += s[++pos];
        } else {
            out += c;
        }
    }
    return false;
}

// The data after "name=": a quoted string (REG_SZ, stored with its NUL), dword:, hex: or
// hex(type):. nextLine yields the line after a hex list's trailing backslash.
Result ParseData(std::string_view data, const std::function<std::optional<std::string_view>()>& nextLine,
                 StoredValue* parsed) {
    // Filled apart from *parsed, which therefore stays untouched when any check below fails.
    StoredValue value;
    if (!data.empty() && data.front() == '"') {
        std::string text;
        size_t end = 0;
        if (!ParseQuoted(data, end, text))
            return Result::Failed("a string that is not closed, or with an escape other than \\\\ and \\\"");
        // Nothing but blanks may follow, so a comment after a string on the same line is refused
        // rather than lost when the value is rewritten.
        if (!TrimBlanks(data.substr(end)).empty()) return Result::Failed("text after the closing quote of a string");
        value.type = kRegSz;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
    } else if (StartsWithNoCase(data, "dword:")) {
        const auto n = ParseHex(data.substr(6), 8);
        if (!n) return Result::Failed("a dword that is not one to eight hexadecimal digits");
        value.type = kRegDword;
        // Lowest byte first, as the registry holds a dword: dword:00000102 becomes 02 01 00 00.
        // FormatValue puts them together again in the same order.
        for (int b = 0; b < 4; ++b) value.data.push_back(static_cast<uint8_t>(*n >> (8 * b)));
    } else if (data == "-") {
        return Result::Failed("a value deletion (=-), which a stored file cannot hold");
    } else if (!StartsWithNoCase(data, "hex")) {
        return Result::Failed("data that is neither a string, dword: nor hex:");
    } else {
        data.remove_prefix(3);
        // Plain hex: is binary; a type in brackets replaces this below, and its number is kept
        // even if no constant here names it.
        value.type = kRegBinary;
        if (!data.empty() && data.front() == '(') {
            // For "(2):" close is 2 and the digits are the one character between the brackets.
            // Empty brackets fail in ParseHex, which takes no empty text.
            const size_t close = data.find(')');
            const auto type = close == std::string_view::npos ? std::nullopt : ParseHex(data.substr(1, close - 1), 8);
            if (!type) return Result::Failed("a hex(type) whose type is not one to eight hexadecimal digits");
            value.type = *type;
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data.front() != ':') return Result::Failed("no colon after hex");
        // A copy, since the continuation lines are joined to it; data is only a view of the first
        // line.
        std::string list(data.substr(1));
        // Each joined line may itself end in a backslash, so this goes on until one does not. The
        // backslash goes first, or ParseByteList would meet it among the digits.
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            const auto more = nextLine();
            if (!more) return Result::Failed("a hex list continued past the end of the file");
            list += *more;
        }
        auto bytes = ParseByteList(list);
        if (!bytes) return Result::Failed("a hex list that is not bytes of two hexadecimal digits separated by commas");
        value.data = std::move(*bytes);
    }
    *parsed = std::move(value);
    return Result::Ok();
}

// The reverse of ParseQuoted: it escapes just the two characters that are accepted there after a
// backslash.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string Hex(uint32_t n, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Runs at least once, so 0 gives "0" and not an empty text. Width is a minimum: Hex(10, 2) is
    // "0a", and a longer number is not cut.
    do {
        out.insert(out.begin(), kDigits[n & 0xF]);
        n >>= 4;
    } while (n != 0);
    while (out.size() < static_cast<size_t>(width)) out.insert(out.begin(), '0');
    return out;
}

// Text that can stand on one line of the file.
bool IsOneLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// A REG_SZ whose data is one line of UTF-8 and a single terminating NUL can be written as "text".
bool IsQuotableString(const StoredValue& v) {
    // A string without its NUL must go out as hex: read back from quotes it would have gained one.
    // With two NULs at the end, the first stays in text and IsOneLine refuses it.
    if (v.type != kRegSz || v.data.empty() || v.data.back() != 0) return false;
    const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
    return IsOneLine(text) && IsUtf8(text);
}

// The value's line(s) without the final line end; name "" is the default value.
std::string FormatValue(std::string_view name, const StoredValue& v, std::string_view eol) {
    // The result must read back through ParseData as the same type and bytes, so the short forms
    // are used only where they lose nothing and the rest is written as hex.
    std::string out = (name.empty() ? std::string("@") : Quote(name)) + "=";
    // A dword of any other length cannot be put as dword: and falls through to hex(type):, which
    // keeps its bytes as they are.
    if (v.type == kRegDword && v.data.size() == 4) {
        const uint32_t n =
            uint32_t{v.data[0]} | uint32_t{v.data[1]} << 8 | uint32_t{v.data[2]} << 16 | uint32_t{v.data[3]} << 24;
        return out + "dword:" + Hex(n, 8);
    }
    if (IsQuotableString(v))
        return out + Quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    out += v.type == kRegBinary ? std::string("hex:") : "hex(" + Hex(v.type, 1) + "):";
    // The name counts towards the width of the first line: "Data"=hex: takes 11 columns, so 22
    // bytes of three characters reach 77 and the next one wraps.
    size_t column = out.size();
    for (size_t i = 0; i < v.data.size(); ++i) {
        const std::string piece = Hex(v.data[i], 2) + (i + 1 < v.data.size() ? "," : "");
        // The first byte stays on the name's line however long that is. A continuation line starts
        // at column 2 and holds 25 bytes, ending at 77, which leaves a column for the backslash.
        if (i > 0 && column + piece.size() > kHexLineWidth) {
            out += "\\";
            out += eol;
            out += "  ";
            column = 2;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string_view LineEndOf(std::string_view text) {
    // Tested before the plain LF, which would match here too and leave the CR behind as content.
    // The views returned are of literals, so they outlive text.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return "\r\n";
    if (!text.empty() && text.back() == '\n') return "\n";
    return "";
}

// Why a file was not understood, and where: line counts from 1; 0 is the file as a whole.
Result NotUnderstood(size_t line, const std::string& reason) {
    return Result::Failed(line ? "line " + std::to_string(line) + ": " + reason : reason);
}

// Both are views into the text given to SplitLines, which must outlive them.
struct Line {
    std::string_view raw;      // with its line end
    std::string_view content;  // without it
};

// Splits at LF; a CR is allowed only right before one (badLine: where one is not).
std::optional<std::vector<Line>> SplitLines(std::string_view text, size_t& badLine) {
    std::vector<Line> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        // The LF belongs to the line it ends, so text ending in one yields no empty line after it,
        // and the raw parts joined give the whole text again.
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        Line line{text.substr(pos, end - pos), text.substr(pos, end - pos)};
        if (nl != std::string_view::npos) line.content.remove_suffix(1);
        if (nl != std::string_view::npos && !line.content.empty() && line.content.back() == '\r')
            line.content.remove_suffix(1);
        // The CR of a CR LF is gone by now, so one found here stands inside a line, is doubled, or
        // ends a last line that has no LF.
        if (line.content.find('\r') != std::string_view::npos) {
            badLine = lines.size() + 1;
            return std::nullopt;
        }
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

}  // namespace

// A new file starts as the header and a blank line. AddKey finds that blank line and adds no
// second one before the first key.
RegFile::RegFile() {
    Entry header;
    header.text = std::string(kHeader) + eol_;
    entries_.push_back(header);
    Entry blank;
    blank.text = eol_;
    entries_.push_back(blank);
}

Result RegFile::Parse(std::string_view bytes, RegFile* file) {
    // What the byte order mark says is kept in the result, so Serialize can write the file in the
    // encoding it came in.
    Encoding encoding = Encoding::Utf8;
    std::string utf8;
    if (StartsWith(bytes, kUtf16LeBom)) {
        const std::string_view body = bytes.substr(kUtf16LeBom.size());
        if (body.size() % 2 != 0) return NotUnderstood(0, "UTF-16LE text of an odd number of bytes");
        // Converted by way of QString to UTF-8, the one form ParseText and the entries work with.
        // Line numbers in errors are the same in either encoding.
        const auto text = DecodeExactly(body, QStringConverter::Utf16LE);
        auto converted = text ? EncodeExactly(*text, QStringConverter::Utf8) : std::nullopt;
        if (!converted) return NotUnderstood(0, "not valid UTF-16LE text");
        utf8 = std::move(*converted);
        encoding = Encoding::Utf16LeBom;
    } else if (StartsWith(bytes, kUtf16BeBom)) {
        return NotUnderstood(0, "UTF-16 big-endian text, which registry export files never are");
    } else {
        if (StartsWith(bytes, kUtf8Bom)) {
            bytes.remove_prefix(kUtf8Bom.size());
            encoding = Encoding::Utf8Bom;
        }
        if (!IsUtf8(bytes)) {
            // The first line that is not UTF-8 on its own.
            size_t line = 1;
            for (size_t pos = 0; pos <= bytes.size(); ++line) {
                // A last line without LF gives npos, which min turns into the end of the bytes;
                // pos then moves past the end and the loop stops.
                const size_t nl = std::min(bytes.find('\n', pos), bytes.size());
                if (!IsUtf8(bytes.substr(pos, nl - pos))) return NotUnderstood(line, "not valid UTF-8 text");
                pos = nl + 1;
            }
            return NotUnderstood(0, "not valid UTF-8 text");
        }
        utf8 = std::string(bytes);
    }
    // Parsed into a local object, so *file keeps its former content when anything fails.
    RegFile parsed;
    if (Result read = ParseText(utf8, &parsed); !read) return read;
    parsed.encoding_ = encoding;
    *file = std::move(parsed);
    return Result::Ok();
}

Result RegFile::ParseText(std::string_view text, RegFile* parsed) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        return NotUnderstood(
            1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')),
            "a NUL character");
    size_t badLine = 0;
    const auto lines = SplitLines(text, badLine);
    if (!lines) return NotUnderstood(badLine, "a carriage return that does not end the line");
    if (lines->empty() || TrimBlanks(lines->front().content) != kHeader)
        return NotUnderstood(1, "the first line is not \"" + std::string(kHeader) + "\"");

    RegFile file;
    // Drops the header and blank line the constructor made; the file's own first line takes their
    // place with its exact text.
    file.entries_.clear();
    const std::string_view firstEnd = LineEndOf(lines->front().raw);
    // Lines added later end as the first line does. A header with no line end at all gives LF.
    file.eol_ = firstEnd.empty() ? "\n" : std::string(firstEnd);
    file.entries_.push_back(Entry{Entry::Kind::Text, std::string(lines->front().raw), {}, {}, {}});

    std::optional<std::string> section;
    std::set<std::string> seenKeys, seenValues;  // folded; the registry holds each name once
    for (size_t i = 1; i < lines->size(); ++i) {
        // Trimmed for understanding only; the entry stores the raw line, so indentation survives
        // writing.
        const std::string_view content = TrimBlanks((*lines)[i].content);
        Entry entry;
        entry.text = std::string((*lines)[i].raw);
        if (content.empty() || content.front() == ';') {
            file.entries_.push_back(std::move(entry));
            continue;
        }
        if (content.front() == '[') {
            // "[-key]" deletes a key when imported: not something a stored file can hold.
            if (content.back() != ']' || content.size() < 3)
                return NotUnderstood(i + 1, "a key name without its closing ]");
            if (content[1] == '-')
                return NotUnderstood(i + 1, "a key deletion ([-...]), which a stored file cannot hold");
            entry.kind = Entry::Kind::Section;
            // Only the last character had to be a bracket, so a key may contain one: [a]b] names
            // the key a]b.
            entry.key = std::string(content.substr(1, content.size() - 2));
            if (!seenKeys.insert(Folded(entry.key)).second) return NotUnderstood(i + 1, "a key named a second time");
            section = entry.key;
            file.entries_.push_back(std::move(entry));
            continue;
        }
        if (content.front() != '"' && content.front() != '@')
            return NotUnderstood(i + 1, "neither a key, a value, a comment nor a blank line");
        if (!section) return NotUnderstood(i + 1, "a value before the first key");

        // Kept because reading a hex list moves i on; errors are to name the line where the value
        // starts.
        const size_t first = i + 1;
        entry.kind = Entry::Kind::Value;
        entry.key = *section;
        // Right for @, which is one character and leaves the name empty. A quoted name starts at
        // its quote instead, and ParseQuoted moves pos behind it.
        size_t pos = 1;
        if (content.front() == '"') {
            pos = 0;
            if (!ParseQuoted(content, pos, entry.name))
                return NotUnderstood(first,
                                     "a value name that is not closed, or with an escape other than \\\\ and \\\"");
        }
        while (pos < content.size() && IsBlank(content[pos])) ++pos;
        if (pos >= content.size() || content[pos] != '=') return NotUnderstood(first, "no = after the value name");
        const std::string_view data = TrimBlanks(content.substr(pos + 1));

        // A hex list may go on over further lines; they belong to this entry.
        const Result value = ParseData(
            data,
            [&]() -> std::optional<std::string_view> {
                if (i + 1 >= lines->size()) return std::nullopt;
                // Moves the outer loop's i as well, so the joined line is not read again as an
                // entry. Its raw text goes into this entry, and replacing the value replaces all
                // its lines.
                entry.text += (*lines)[++i].raw;
                return TrimBlanks((*lines)[i].content);
            },
            &entry.value);
        if (!value) return NotUnderstood(first, value.message());
        // The NUL keeps key and name apart: without it, key "ab" with name "c" would look the same
        // as key "a" with name "bc". An empty quoted name counts as @.
        if (!seenValues.insert(Folded(entry.key) + '\0' + Folded(entry.name)).second)
            return NotUnderstood(first, "a value named a second time in its key");
        file.entries_.push_back(std::move(entry));
    }
    *parsed = std::move(file);
    return Result::Ok();
}

std::string RegFile::Serialize() const {
    std::string utf8;
    for (const auto& e : entries_) utf8 += e.text;
    switch (encoding_) {
        case Encoding::Utf8:
            return utf8;
        case Encoding::Utf8Bom:
            return std::string(kUtf8Bom) + utf8;
        case Encoding::Utf16LeBom: {
            // The text is valid UTF-8: it was read as such or written by this class from checked names.
            const auto text = DecodeExactly(utf8, QStringConverter::Utf8);
            return std::string(kUtf16LeBom) +
                   EncodeExactly(text.value_or(QString()), QStringConverter::Utf16LE).value_or("");
        }
    }
    return utf8;
}

std::vector<std::string> RegFile::Keys() const {
    std::vector<std::string> keys;
    for (const auto& e : entries_)
        if (e.kind == Entry::Kind::Section) keys.push_back(e.key);
    return keys;
}

bool RegFile::HasKey(std::string_view key) const { return FindSection(key) != kNone; }

bool RegFile::AddKey(std::string_view key) {
    // Refuses what would not read back as this key: a leading minus means deletion, a line break
    // would split the header, and bytes that are not UTF-8 would make Parse reject the file.
    if (key.empty() || key.front() == '-' || !IsOneLine(key) || !IsUtf8(key)) return false;
    if (HasKey(key)) return true;
    // The last line of a file that was read may lack its line end; the new header would otherwise
    // be glued to it.
    EndWithLineEnd(entries_.size() - 1);
    // Sections are set apart by a blank line, as the registry editor writes them.
    const Entry& last = entries_.back();
    // This view and last point into entries_, so neither may be used once push_back has run.
    const std::string_view lastLine(last.text.data(), last.text.size() - LineEndOf(last.text).size());
    if (last.kind != Entry::Kind::Text || !TrimBlanks(lastLine).empty())
        entries_.push_back(Entry{Entry::Kind::Text, eol_, {}, {}, {}});
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about "[" + std::string(...) at -O3.
    std::string header;
    header.reserve(key.size() + 2 + eol_.size());
    header.append(1, '[').append(key).append(1, ']').append(eol_);
    entries_.push_back(Entry{Entry::Kind::Section, std::move(header), std::string(key), {}, {}});
    // Leaves a blank line at the end, so the next AddKey needs none before its header. Set puts
    // the key's values in front of it.
    entries_.push_back(Entry{Entry::Kind::Text, eol_, {}, {}, {}});
    return true;
}

// In file order, with "" for the default value. A missing key gives an empty list, just like one
// without values; HasKey tells them apart.
std::vector<std::string> RegFile::ValueNames(std::string_view key) const {
    std::vector<std::string> names;
    for (const auto& e : entries_)
        if (e.kind == Entry::Kind::Value && EqualsNoCase(e.key, key)) names.push_back(e.name);
    return names;
}

std::optional<StoredValue> RegFile::Find(std::string_view key, std::string_view name) const {
    const size_t i = FindValue(key, name);
    if (i == kNone) return std::nullopt;
    return entries_[i].value;
}

bool RegFile::Set(std::string_view key, std::string_view name, const StoredValue& value) {
    if (!IsOneLine(name) || !IsUtf8(name)) return false;
    // Set does not create keys: the caller adds the key first, or gets false and an unchanged
    // file.
    const size_t section = FindSection(key);
    if (section == kNone) return false;

    const size_t existing = FindValue(key, name);
    if (existing != kNone) {
        Entry& e = entries_[existing];
        // Empty when the value is the last line of a file without a final line end; it stays so,
        // and eol_ serves only to wrap a long hex list.
        const std::string end(LineEndOf(e.text));
        // The name keeps the spelling the file gave it.
        e.text = FormatValue(e.name, value, end.empty() ? std::string_view(eol_) : end) + end;
        e.value = value;
        return true;
    }

    // Behind the key's last value, or right behind its header if it has none, so blank lines and
    // comments that follow stay between it and the next key. With the header at 2, a value at 3
    // and a blank line at 4, the new one goes in at 4.
    size_t insertAt = section + 1;
    for (size_t i = section + 1; i < entries_.size() && entries_[i].kind != Entry::Kind::Section; ++i)
        if (entries_[i].kind == Entry::Kind::Value) insertAt = i + 1;
    EndWithLineEnd(insertAt - 1);
    // Takes the key's spelling from its header, not from the caller, as ParseText does.
    Entry e{Entry::Kind::Value, FormatValue(name, value, eol_) + eol_, entries_[section].key, std::string(name), value};
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(e));
    return true;
}

size_t RegFile::FindSection(std::string_view key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].kind == Entry::Kind::Section && EqualsNoCase(entries_[i].key, key)) return i;
    return kNone;
}

// Each value entry carries its key, so no walk through sections is needed. The index holds only
// until an entry is inserted before it, so it is looked up anew on each call.
size_t RegFile::FindValue(std::string_view key, std::string_view name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.kind == Entry::Kind::Value && EqualsNoCase(e.key, key) && EqualsNoCase(e.name, name)) return i;
    }
    return kNone;
}

void RegFile::EndWithLineEnd(size_t entry) {
    // Does nothing where a line end is present, of either kind, so lines that were read keep their
    // own.
    if (LineEndOf(entries_[entry].text).empty()) entries_[entry].text += eol_;
}

}  // namespace selbrin
