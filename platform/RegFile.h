#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyBackend.h"
#include "core/Result.h"

namespace selbrin {

// A registry export file ("Windows Registry Editor Version 5.00"): [key] sections holding
// "name"=dword:, "name"="string", hex: and hex(N): values, @ for a key's default value.
// The file is kept as its own lines, so whatever is not changed is written back exactly as it
// was read: unknown keys and values, comments, blank lines, the encoding, the line ends.
// Key and value names compare case-insensitively, as in the registry.
class RegFile {
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16LeBom };

    // A new file: the header and a blank line, UTF-8 without BOM, LF line ends.
    RegFile();

    // Reads the file the bytes hold into *file. Fails when any part of them is not understood
    // exactly, saying on which line ("line 5: ...", none for the file as a whole) and why.
    // Accepts UTF-8 with or without BOM and UTF-16LE with BOM.
    static Result Parse(std::string_view bytes, RegFile* file);
    // The file as bytes, in the encoding and with the line ends it was read with.
    std::string Serialize() const;

    Encoding encoding() const { return encoding_; }
    std::vector<std::string> Keys() const;  // in file order
    bool HasKey(std::string_view key) const;
    // Appends an empty [key] section at the end of the file; false when it cannot be named.
    bool AddKey(std::string_view key);

    std::vector<std::string> ValueNames(std::string_view key) const;  // in file order; "" is @
    // The named value of key ("" names the default value), or nothing.
    std::optional<StoredValue> Find(std::string_view key, std::string_view name) const;
    // Replaces the value where it stands, or adds it after the key's last value. False when the
    // key is missing or the name cannot be written.
    bool Set(std::string_view key, std::string_view name, const StoredValue& value);

private:
    struct Entry {
        enum class Kind { Text, Section, Value };
        Kind kind = Kind::Text;
        std::string text;  // the entry's lines as UTF-8, each with its line end
        std::string key;   // a section's key, or the key a value belongs to
        std::string name;  // a value's name
        StoredValue value;
    };

    static Result ParseText(std::string_view text, RegFile* parsed);
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t FindSection(std::string_view key) const;  // index into entries_, or kNone
    size_t FindValue(std::string_view key, std::string_view name) const;
    void EndWithLineEnd(size_t entry);

    std::vector<Entry> entries_;
    Encoding encoding_ = Encoding::Utf8;
    std::string eol_ = "\n";  // for lines the program adds
};

}  // namespace selbrin
