/*
 * Checks the reading and writing of registry-editor text, first in memory and then as a settings
 * store on disk. The in-memory tests parse text and compare keys, values, error messages and
 * serialized bytes. The store tests start from a fresh temporary folder, go through a key backend
 * or a SettingsStore, and then look at the bytes, the raised messages and the files left beside
 * the store. Size limits, dropped root rights, mounts and kills would upset the test process
 * itself, so they run in forked children, which report by exit code, signal or pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RegistryKey.h"
#include "core/SettingsStore.h"
#include "platform/RegFile.h"
#include "platform/RegFileKeyBackend.h"

namespace selbrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin";
// Built from kKey, which has to stay defined above it: globals of one source file are initialized
// from top to bottom.
const std::string kSection = "[" + kKey + "]\n";

// The file the bytes hold, or nothing when they are not understood.
std::optional<RegFile> Parsed(std::string_view bytes) {
    // The reason for a refusal is dropped here; the test that checks messages calls RegFile::Parse
    // itself.
    RegFile file;
    if (!RegFile::Parse(bytes, &file)) return std::nullopt;
    return file;
}

// Takes any type number with any bytes, so tests can build values whose data does not suit their
// type, such as a dword of two bytes.
StoredValue Typed(uint32_t type, std::vector<uint8_t> data) { return StoredValue{type, std::move(data)}; }
StoredValue Dword(uint32_t n) {
    // Lowest byte first: 640 is 0x280 and becomes 80 02 00 00. Each cast keeps only the low eight
    // bits of the shifted number.
    return Typed(kRegDword, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
}
// The stored form is the UTF-8 bytes and one closing NUL, so Sz("") holds a single zero byte and
// differs from a value without data.
StoredValue Sz(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return Typed(kRegSz, data);
}

void ExpectValue(const std::optional<StoredValue>& got, const StoredValue& want, const std::string& what) {
    // The fatal check guards the dereferences below. It leaves only this helper, so the calling
    // test goes on with its next value.
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_EQ(got->type, want.type) << what;
    EXPECT_EQ(got->data, want.data) << what;
}

// A file that is missing or cannot be opened gives "", the same as an empty one, so tests that
// care about the difference ask fs::exists as well.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Lets a test write the store although the fixture has not made its folder yet.
    fs::create_directories(path.parent_path());
    // An existing file is overwritten in place, keeping its mode and owner, and a symbolic link is
    // followed. The unnamed stream closes at the end of the statement, so the bytes are in the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Utf16Le(const std::string& utf8) {
    // The byte order mark comes with every call, so text joined from several calls must drop the
    // first two bytes of the later pieces, as the lone surrogate case does with substr(2).
    std::string out = "\xFF\xFE";
    for (char16_t c : QString::fromUtf8(utf8).toStdU16String()) {
        // Low byte first: U+540D is written as 0D 54. A character beyond U+FFFF arrives from the
        // conversion as two units and so takes four bytes.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string CrLf(const std::string& lf) {
    std::string out;
    // Expects text with bare line feeds; a carriage return already there would be doubled.
    for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The registry error message an action raised, "" when none.
std::string RaisedMessage(const std::function<void()>& action) {
    try {
        // Only RegistryError is turned into text. Any other exception passes through and fails the
        // test that called this.
        action();
    } catch (const RegistryError& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// The file format

// Every kind of value the format has, as the registry editor writes them.
const std::string kEveryKind =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; kept as it is\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "@=\"default text\"\n"
    "\"Dword\"=dword:0000002a\n"
    "\"Upper\"=dword:FFFFFFFE\n"
    "\"Short\"=dword:1\n"
    "\"Str\"=\"say \\\"hi\\\" in C:\\\\dir\"\n"
    "\"Empty\"=\"\"\n"
    "\"名前\"=\"値\"\n"
    "\"Bin\"=hex:01,02,ff\n"
    "\"NoBytes\"=hex:\n"
    "\"Expand\"=hex(2):25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,\\\n"
    "  62,00,00,00,00,00\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"HexDword\"=hex(4):78,56,34,12\n"
    "\"None\"=hex(0):\n"
    "  \"Spaced\" = dword:00000007  \n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"
    "\"WinSizeX\"=dword:00000280\n";

// The text mixes spellings a writer would not choose itself, such as a one-digit dword, upper-case
// digits, extra blanks and a comment. Getting them back shows that untouched lines are kept as
// read and not rebuilt from their values.
TEST(RegFile, ReadsEveryValueKindAndWritesTheFileBackUnchanged) {
    const auto file = Parsed(kEveryKind);
    ASSERT_TRUE(file.has_value());
    const std::string other = "HKEY_CURRENT_USER\\Software\\Other";
    // Keys and value names come back in file order, and the default value, written as @, goes by
    // the empty name.
    EXPECT_THAT(file->Keys(), ElementsAre(other, kKey));
    EXPECT_THAT(file->ValueNames(other),
                ElementsAreArray({"", "Dword", "Upper", "Short", "Str", "Empty", "名前", "Bin", "NoBytes", "Expand",
                                  "Multi", "Qword", "HexDword", "None", "Spaced"}));

    ExpectValue(file->Find(other, ""), Sz("default text"), "@");
    ExpectValue(file->Find(other, "Dword"), Dword(42), "dword");
    ExpectValue(file->Find(other, "Upper"), Dword(0xFFFFFFFE), "upper-case dword");
    ExpectValue(file->Find(other, "Short"), Dword(1), "short dword");
    ExpectValue(file->Find(other, "Str"), Sz("say \"hi\" in C:\\dir"), "escaped string");
    ExpectValue(file->Find(other, "Empty"), Sz(""), "empty string");
    ExpectValue(file->Find(other, "名前"), Sz("値"), "UTF-8 string");
    ExpectValue(file->Find(other, "Bin"), Typed(kRegBinary, {1, 2, 0xff}), "binary");
    ExpectValue(file->Find(other, "NoBytes"), Typed(kRegBinary, {}), "empty binary");
    ExpectValue(file->Find(other, "Expand"), Typed(2, {0x25, 0, 0, 0}), "expand string");
    // The backslash at the end of the first line joins the two lines into one list of ten bytes:
    // four from the first line and six from the second.
    ExpectValue(file->Find(other, "Multi"), Typed(7, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}), "continued hex list");
    ExpectValue(file->Find(other, "Qword"), Typed(11, {1, 0, 0, 0, 0, 0, 0, 0}), "qword");
    // hex(4) is the dword type written as raw bytes, so 78,56,34,12 stands for the number
    // 0x12345678.
    ExpectValue(file->Find(other, "HexDword"), Typed(kRegDword, {0x78, 0x56, 0x34, 0x12}), "hex(4)");
    ExpectValue(file->Find(other, "None"), Typed(0, {}), "none");
    ExpectValue(file->Find(other, "Spaced"), Dword(7), "blanks around");
    ExpectValue(file->Find(kKey, "WinSizeX"), Dword(640), "second key");
    // Lookups stay within one key: the other key has a value of this name and this one has not.
    EXPECT_FALSE(file->Find(kKey, "Dword").has_value());

    EXPECT_EQ(file->Serialize(), kEveryKind);
}

// The values cover what a quoted string or a plain dword can hold and what it cannot: line breaks,
// a missing or inner NUL, bytes that are not UTF-8, and a dword of the wrong length. These must
// come back byte for byte as well.
TEST(RegFile, EveryValueKindWrittenReadsBackTheSame) {
    std::vector<uint8_t> longData;
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3 and the 300 bytes run through varied
    // values.
    for (int i = 0; i < 300; ++i) longData.push_back(static_cast<uint8_t>(i * 7));
    const std::vector<std::pair<std::string, StoredValue>> values = {
        {"", Sz("the default")},
        {"Dword", Dword(0x80000001u)},
        {"Str", Sz("quote \" backslash \\ end\\")},
        {"Empty", Sz("")},
        {"Unicode 名前", Sz("日本語")},
        {"Two lines", Sz("a\nb")},                     // cannot stand on one line
        {"No terminator", Typed(kRegSz, {'a', 'b'})},  // not a plain string
        {"Inner NUL", Typed(kRegSz, {'a', 0, 'b', 0})},
        {"Not UTF-8", Typed(kRegSz, {0xff, 0xfe, 0})},
        {"Binary", Typed(kRegBinary, {0, 1, 0xfe, 0xff})},
        {"No bytes", Typed(kRegBinary, {})},
        {"Long", Typed(kRegBinary, longData)},
        {"Qword", Typed(11, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"Short dword", Typed(kRegDword, {1, 2})},
        {"Big type", Typed(0xffff0001u, {9})},
        {"Quote \" and \\ in a name", Dword(5)},
    };
    // The header line is the only text the new file starts from, so its line end decides which one
    // the added lines must use.
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        auto file =
            Parsed(crlf ? CrLf("Windows Registry Editor Version 5.00\n") : "Windows Registry Editor Version 5.00\n");
        ASSERT_TRUE(file.has_value());
        // The key has to exist first, since Set refuses a key the file does not have.
        ASSERT_TRUE(file->AddKey(kKey));
        for (const auto& [name, value] : values) ASSERT_TRUE(file->Set(kKey, name, value)) << name;

        const std::string text = file->Serialize();
        // Looks at each line feed in the output and asks for a carriage return before it exactly
        // in the CRLF round. The line feed inside "Two lines" would break this if it were written
        // out raw.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            EXPECT_EQ(at > 0 && text[at - 1] == '\r', crlf) << "line end at " << at;
        // Binary data must use the short form without a type number. Both "Binary" and "Long"
        // start with a zero byte, so either of them matches.
        EXPECT_NE(text.find("=hex:00,"), std::string::npos);
        const auto back = Parsed(text);
        ASSERT_TRUE(back.has_value()) << text;
        std::vector<std::string> names;
        for (const auto& [name, value] : values) {
            ExpectValue(back->Find(kKey, name), value, name);
            names.push_back(name);
        }
        EXPECT_THAT(back->ValueNames(kKey), ElementsAreArray(names));
        // Writing the parsed text again must give the same bytes, so repeated saves do not slowly
        // change the file.
        EXPECT_EQ(back->Serialize(), text);
    }
}

// A file that is read only in part would lose the rest at the next write, so one bad line must
// refuse the whole file. Forms the registry editor itself accepts, such as deletions and the
// REGEDIT4 header, are refused as well.
TEST(RegFile, RefusesAnythingItCannotReadExactly) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n" + kSection;
    // Texts with a NUL inside are built with an explicit length, because a plain literal would end
    // at the NUL. The "NUL byte" line, for instance, counts ten characters including the NUL and
    // the line feed.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"no header", kSection + "\"A\"=dword:00000001\n"},
        {"old ANSI header", "REGEDIT4\n\n" + kSection},
        {"misspelt header", "Windows Registry Editor Version 5.0\n"},
        {"value before any key", "Windows Registry Editor Version 5.00\n\"A\"=dword:00000001\n"},
        {"text line", head + "WinShowX=1\n"},
        {"dword with nine digits", head + "\"A\"=dword:000000001\n"},
        {"dword not hex", head + "\"A\"=dword:0000000g\n"},
        {"empty dword", head + "\"A\"=dword:\n"},
        {"decimal", head + "\"A\"=1\n"},
        {"something after a dword", head + "\"A\"=dword:00000001 ; note\n"},
        {"unterminated string", head + "\"A\"=\"abc\n"},
        {"unterminated name", head + "\"A=dword:00000001\n"},
        {"unknown escape", head + "\"A\"=\"a\\nb\"\n"},
        {"something after a string", head + "\"A\"=\"a\" \"b\"\n"},
        {"no equals sign", head + "\"A\" dword:00000001\n"},
        {"three-digit byte", head + "\"A\"=hex:001\n"},
        {"bad byte", head + "\"A\"=hex:0x\n"},
        {"trailing comma", head + "\"A\"=hex:01,\n"},
        {"empty byte", head + "\"A\"=hex:01,,02\n"},
        {"bad type", head + "\"A\"=hex(z):01\n"},
        {"unclosed type", head + "\"A\"=hex(4:01\n"},
        {"hex without colon", head + "\"A\"=hex 01\n"},
        {"continuation at the end", head + "\"A\"=hex:01,\\\n"},
        {"value deletion", head + "\"A\"=-\n"},
        {"key deletion", "Windows Registry Editor Version 5.00\n\n[-" + kKey + "]\n"},
        {"unclosed key", "Windows Registry Editor Version 5.00\n\n[" + kKey + "\n"},
        {"empty key", "Windows Registry Editor Version 5.00\n\n[]\n"},
        {"same value twice", head + "\"A\"=dword:00000001\n\"a\"=dword:00000002\n"},
        {"same key twice", head + "\n[" + "hkey_current_user\\software\\hastrel\\selbrin" + "]\n"},
        {"default value twice", head + "@=\"x\"\n\"\"=\"y\"\n"},
        {"carriage return alone", head + "\"A\"=dword:00000001\r\"B\"=dword:00000002\n"},
        {"NUL byte", head + std::string("\"A\"=\"a\0b\"\n", 10)},
        {"invalid UTF-8", head + "\"A\"=\"\xff\"\n"},
        {"UTF-16BE", "\xFE\xFF" + std::string("\0W", 2)},
        {"UTF-16LE without BOM", std::string("W\0i\0", 4)},
        {"UTF-16LE odd length", Utf16Le(head) + "A"},
        {"UTF-16LE lone surrogate",
         Utf16Le(head + "\"A\"=\"") + std::string("\x00\xD8", 2) + Utf16Le("\"\n").substr(2)},
        {"a second BOM", "\xEF\xBB\xBF\xEF\xBB\xBF" + head},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(Parsed(text).has_value()) << what;
}

TEST(RegFile, SaysWhichLineItCouldNotReadAndWhy) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n" + kSection;
    struct Case {
        const char* what;
        std::string text;
        size_t line;  // 0: the file as a whole
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no header", kSection, 1, "the first line is not"},
        {"value before any key", "Windows Registry Editor Version 5.00\n\"A\"=dword:00000001\n", 2,
         "before the first key"},
        {"bad dword on line 5", head + "\"A\"=dword:00000001\n\"B\"=dword:xyz\n", 5, "one to eight hexadecimal digits"},
        {"text line", head + "WinShowX=1\n", 4, "neither a key, a value"},
        {"no equals sign", head + "\"A\" dword:1\n", 4, "no ="},
        {"hex list continued past the end", head + "\"A\"=hex:01,\\\n", 4, "past the end of the file"},
        {"same value twice", head + "\"A\"=dword:00000001\n\"a\"=dword:00000002\n", 5, "a second time"},
        {"key deletion", "Windows Registry Editor Version 5.00\n\n[-" + kKey + "]\n", 3, "key deletion"},
        {"carriage return alone", head + "\"A\"=dword:00000001\r\"B\"=dword:00000002\n", 4, "carriage return"},
        {"invalid UTF-8 on line 6", head + "\"A\"=\"x\"\n\n\"B\"=\"\xff\"\n", 6, "UTF-8"},
        {"UTF-16BE", "\xFE\xFF" + std::string("\0W", 2), 0, "big-endian"},
        {"line of a UTF-16LE file", Utf16Le(head + "\"A\"=dword:1\n\"B\"=\n"), 5, "neither a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegFile file;
        // Parse is called directly because the message in its Result is what matters here.
        const Result parsed = RegFile::Parse(c.text, &file);
        EXPECT_FALSE(parsed);
        // "line N: " comes first, and nothing for the file as a whole.
        if (c.line) {
            EXPECT_THAT(parsed.message(), ::testing::StartsWith("line " + std::to_string(c.line) + ": "));
        } else {
            EXPECT_THAT(parsed.message(), ::testing::Not(::testing::StartsWith("line ")));
        }
        // Only a part of the reason is compared, which leaves the wording around it free to
        // change.
        EXPECT_THAT(parsed.message(), ::testing::HasSubstr(c.reason));
    }
}

// The file spells its key and value differently from the program. Both spellings must find the
// same entry, and a write must not put a second one beside it.
TEST(RegFile, NamesCompareCaseInsensitivelyAndKeepTheirSpelling) {
    const std::string text =
        "Windows Registry Editor Version "
        "5.00\n\n[hkey_current_user\\SOFTWARE\\hastrel\\selbrin]\n\"winsizex\"=hex:01\n";
    auto file = Parsed(text);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->HasKey(kKey));
    ExpectValue(file->Find(kKey, "WINSIZEX"), Typed(kRegBinary, {1}), "any case");
    // Adding a key that exists succeeds and changes nothing; the serialized text below shows a
    // single key line.
    ASSERT_TRUE(file->AddKey(kKey));  // already there
    // Replaces the type along with the data: a one-byte binary value becomes a dword, on the same
    // line and under the name as the file spells it.
    ASSERT_TRUE(file->Set(kKey, "WinSizeX", Dword(2)));
    EXPECT_EQ(file->Serialize(),
              "Windows Registry Editor Version 5.00\n\n[hkey_current_user\\SOFTWARE\\hastrel\\selbrin]\n"
              "\"winsizex\"=dword:00000002\n");
}

// A new value goes directly below the last value of its key, ahead of any comment or blank line
// that follows. A new key goes to the end of the file, with a blank line before and after it.
TEST(RegFile, ValuesAndKeysAreAddedWhereTheRegistryEditorPutsThem) {
    // No line end at the very end, and a comment after the last value of the key.
    auto file = Parsed(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
        "\"x\"=dword:00000001\r\n; about x\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"y\"=\"b\"");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->Set("HKEY_CURRENT_USER\\A", "z", Dword(3)));
    // The last line has no line end, so one must be added first, or the new value would be glued
    // to "b".
    ASSERT_TRUE(file->Set("HKEY_CURRENT_USER\\B", "w", Dword(4)));
    ASSERT_TRUE(file->AddKey("HKEY_CURRENT_USER\\C"));
    ASSERT_TRUE(file->Set("HKEY_CURRENT_USER\\C", "v", Dword(5)));
    // Set does not create the key it is given.
    EXPECT_FALSE(file->Set("HKEY_CURRENT_USER\\D", "v", Dword(5)));
    // Written between brackets, a name that starts with a minus would read as the deletion of a
    // key.
    EXPECT_FALSE(file->AddKey("-HKEY_CURRENT_USER\\E"));
    // A line feed would split the key line in two. The same goes for the value name below, as
    // names have no hex form to fall back on, unlike string data.
    EXPECT_FALSE(file->AddKey("HKEY_CURRENT_USER\\F\nG"));
    EXPECT_FALSE(file->Set("HKEY_CURRENT_USER\\A", "two\nlines", Dword(5)));
    // Also shows that the four refused calls left nothing behind.
    EXPECT_EQ(file->Serialize(),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
              "\"x\"=dword:00000001\r\n\"z\"=dword:00000003\r\n; about x\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n"
              "\"y\"=\"b\"\r\n\"w\"=dword:00000004\r\n\r\n[HKEY_CURRENT_USER\\C]\r\n\"v\"=dword:00000005\r\n\r\n");
}

// ---------------------------------------------------------------------------------------------
// The store file

const std::string kFourteenDefaults =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"
    "\"WinShowX\"=dword:00000000\n"
    "\"WinShowY\"=dword:00000000\n"
    "\"WinSizeX\"=dword:00000280\n"
    "\"WinSizeY\"=dword:000001e0\n"
    "\"MovieShowX\"=dword:00000000\n"
    "\"MovieShowY\"=dword:00000000\n"
    "\"MovieSizeX\"=dword:00000280\n"
    "\"MovieSizeY\"=dword:000001e0\n"
    "\"MovieAuto\"=dword:00000001\n"
    "\"KeyWait\"=dword:00000000\n"
    "\"AfterKey\"=dword:00000000\n"
    "\"DirectDrawUse\"=dword:00000001\n"
    "\"ErrorFlag\"=dword:00000000\n"
    "\"Play32\"=dword:00000000\n"
    "\n";

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    // A null value removes the variable for the time being, which tests use to stand for "not
    // set". The pointer to the name is kept and not the text, so it must outlive the object; the
    // callers pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old text is copied, because the pointer from getenv may no longer be valid after
        // setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which is not the same as being set to "".
    std::optional<std::string> old_;
};

// Gives each test its own folder under /tmp. Neither the store nor the folder around it exists at
// first, so a test starts from a first run unless it writes a file itself.
class RegFileStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/selbrin-store.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir / "Hastrel" / "Selbrin.reg";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lists the names in the store's folder, the store included. The folder must exist, or the
    // iterator throws.
    std::set<std::string> FilesBeside() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path.parent_path())) names.insert(e.path().filename().string());
        return names;
    }
    // Gives nothing when the file does not parse, when the value is missing, or when it is not a
    // dword of four bytes, so comparing the result with a number checks all of that at once.
    std::optional<uint32_t> StoredDword(const std::string& name) const {
        const auto file = Parsed(ReadBytes(path));
        if (!file) return std::nullopt;
        const auto v = file->Find(kKey, name);
        if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
        // The reverse of Dword: 80 02 00 00 gives 0x280. The casts come before the shifts because
        // a byte promoted to int could overflow when moved up by 24.
        return uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
               uint32_t(v->data[3]) << 24;
    }

    fs::path dir;
    fs::path path;
};

TEST_F(RegFileStore, FirstLoadInAnEmptyConfigDirectoryWritesTheFourteenDefaults) {
    // Must come before the path is asked for, since the path is worked out from this variable.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.c_str());
    ASSERT_EQ(DefaultSettingsFilePath(), path.string());
    RegFileKeyBackendFactory keys(DefaultSettingsFilePath());
    SettingsStore store(keys);

    PlayerSettings loaded;
    // A value that is not the default, to show that Load replaces what is in memory and does not
    // just fill the file.
    loaded.WinSizeX = 1;
    store.Load(loaded);
    EXPECT_EQ(ReadBytes(path), kFourteenDefaults);
    EXPECT_EQ(loaded.WinSizeX, 640);
    // The lock file stays after the load, while no temporary file may.
    EXPECT_THAT(FilesBeside(), UnorderedElementsAre("Selbrin.reg", "Selbrin.reg.lock"));

    // A later start only reads.
    const auto before = fs::last_write_time(path);
    PlayerSettings again;
    store.Load(again);
    EXPECT_EQ(ReadBytes(path), kFourteenDefaults);
    // Equal bytes could also come from rewriting the file; the unchanged time shows that it was
    // left alone.
    EXPECT_EQ(fs::last_write_time(path), before);

    // Saved options come back on the next start; the mask stays as it was stored.
    const PlayerSettings shown = again;
    // A negative number is stored in two's complement: -16 becomes 0xfffffff0 and must come back
    // as -16.
    again.WinShowX = -16;
    again.WinSizeX = 12345;
    again.KeyWait = true;
    // SaveOptions must leave the error mask out, so this value is expected to be lost and 0 to be
    // read back.
    again.ErrorFlag = 0xff;
    store.SaveOptions(again, shown);
    PlayerSettings third;
    store.Load(third);
    EXPECT_EQ(third.WinShowX, -16);
    EXPECT_EQ(third.WinSizeX, 12345);
    EXPECT_TRUE(third.KeyWait);
    EXPECT_EQ(third.ErrorFlag, 0u);
    EXPECT_EQ(StoredDword("WinShowX"), 0xfffffff0u);
}

// An empty or relative XDG_CONFIG_HOME counts as not set, as the XDG base directory rules say, and
// the path falls back to .config in the home folder.
TEST_F(RegFileStore, DefaultPathFollowsTheBaseDirectoryRules) {
    ScopedEnv home("HOME", "/home/someone");
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* expected;
    };
    for (const Case& c : {Case{"/srv/conf", "/srv/conf/Hastrel/Selbrin.reg"},
                          Case{nullptr, "/home/someone/.config/Hastrel/Selbrin.reg"},
                          Case{"", "/home/someone/.config/Hastrel/Selbrin.reg"},
                          Case{"relative/conf", "/home/someone/.config/Hastrel/Selbrin.reg"}}) {
        // Built anew in each round, so the variable is put back before the next case sets it.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        // The check for null is needed because a null char pointer must not be streamed.
        EXPECT_EQ(DefaultSettingsFilePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

// Load adds the twelve values the key lacks below its last one, in the program's own order, and
// the mask is then changed on its own line. The comment, the foreign values, the neighbouring keys
// and even the line break inside the hex list must stay as they were.
TEST_F(RegFileStore, UnknownKeysAndValuesAreKeptInTheirPlaces) {
    const std::string before =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; my backup\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"
        "\"Comment\"=\"for the big screen\"\n"
        "\"WinSizeX\"=dword:00000140\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n"
        "  19,1a\n"
        "\"ErrorFlag\"=dword:00000010\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin\\Recent]\n"
        "@=\"/movies/a.avi\"\n";
    WriteBytes(path, before);
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);

    PlayerSettings s;
    store.Load(s);
    EXPECT_EQ(s.WinSizeX, 320);
    EXPECT_EQ(s.ErrorFlag, 0x10u);
    // Keeps the stored bit 0x10 and adds 0x02, so the expected 0x12 is the same whether the save
    // replaces the mask or adds to it.
    s.ErrorFlag = 0x12;
    store.SaveErrorMask(s);

    const std::string after =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; my backup\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"
        "\"Comment\"=\"for the big screen\"\n"
        "\"WinSizeX\"=dword:00000140\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\n"
        "  19,1a\n"
        "\"ErrorFlag\"=dword:00000012\n"
        "\"WinShowX\"=dword:00000000\n"
        "\"WinShowY\"=dword:00000000\n"
        "\"WinSizeY\"=dword:000001e0\n"
        "\"MovieShowX\"=dword:00000000\n"
        "\"MovieShowY\"=dword:00000000\n"
        "\"MovieSizeX\"=dword:00000280\n"
        "\"MovieSizeY\"=dword:000001e0\n"
        "\"MovieAuto\"=dword:00000001\n"
        "\"KeyWait\"=dword:00000000\n"
        "\"AfterKey\"=dword:00000000\n"
        "\"DirectDrawUse\"=dword:00000001\n"
        "\"Play32\"=dword:00000000\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin\\Recent]\n"
        "@=\"/movies/a.avi\"\n";
    EXPECT_EQ(ReadBytes(path), after);
}

// Encoding, byte order mark and CRLF all belong to the file and must survive a write. The text
// that is not ASCII would show any loss on the way through UTF-8.
TEST_F(RegFileStore, AUtf16FileIsWrittenBackAsUtf16WithItsLineEnds) {
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"
        "\"WinSizeX\"=dword:00000140\n\"Note\"=\"映画 ✓\"\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"名前\"=\"値\"\n\n";
    WriteBytes(path, Utf16Le(CrLf(head)));
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);

    PlayerSettings s;
    store.Load(s);
    EXPECT_EQ(s.WinSizeX, 320);
    const PlayerSettings shown = s;
    // Load has already stored the default 480 for this value, so the save changes that line to
    // 0xf0 and adds no other.
    s.WinSizeY = 240;
    store.SaveOptions(s, shown);

    std::string expected = head;
    std::string added;
    for (const char* line :
         {"\"WinShowX\"=dword:00000000", "\"WinShowY\"=dword:00000000", "\"WinSizeY\"=dword:000000f0",
          "\"MovieShowX\"=dword:00000000", "\"MovieShowY\"=dword:00000000", "\"MovieSizeX\"=dword:00000280",
          "\"MovieSizeY\"=dword:000001e0", "\"MovieAuto\"=dword:00000001", "\"KeyWait\"=dword:00000000",
          "\"AfterKey\"=dword:00000000", "\"DirectDrawUse\"=dword:00000001", "\"ErrorFlag\"=dword:00000000",
          "\"Play32\"=dword:00000000"})
        added += std::string(line) + "\n";
    // The search finds the line feed that ends the "Note" line; one further is the start of the
    // blank line. The thirteen added lines therefore go below the last value and above the blank
    // line.
    expected.insert(expected.find("\n\n[HKEY_CURRENT_USER\\Software\\Other]") + 1, added);
    EXPECT_EQ(ReadBytes(path), Utf16Le(CrLf(expected)));
}

TEST_F(RegFileStore, AUtf8FileWithBomKeepsItsBom) {
    WriteBytes(path, "\xEF\xBB\xBF" + std::string("Windows Registry Editor Version 5.00\n\n") + kSection);
    // The factory is a temporary that is gone after this line, so the key has to work without it.
    auto key = RegFileKeyBackendFactory(path.string()).Create();
    // Opening without create is enough, as the section is there. The path is given without
    // HKEY_CURRENT_USER, which the backend puts in front.
    ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", false));
    ASSERT_TRUE(key->SetDword("WinShowX", 3));
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF" + std::string("Windows Registry Editor Version 5.00\n\n") + kSection +
                                   "\"WinShowX\"=dword:00000003\n");
}

// A file that is not understood may still hold something the user wants, so neither opening with
// create nor any save may start it afresh.
TEST_F(RegFileStore, AFileThatCannotBeParsedCountsAsNoKeyAndIsNeverWritten) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"garbage",
         "\x7f"
         "ELF\x01\x02 not a registry file"},
        {"old format", "REGEDIT4\n\n" + kSection + "\"WinShowX\"=dword:00000001\n"},
        {"torn hex list", "Windows Registry Editor Version 5.00\n\n" + kSection + "\"Blob\"=hex:01,02,\\\n"},
        {"bad dword", "Windows Registry Editor Version 5.00\n\n" + kSection + "\"WinShowX\"=dword:-1\n"},
        {"UTF-16 odd length", Utf16Le("Windows Registry Editor Version 5.00\r\n") + "x"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteBytes(path, bytes);
        RegFileKeyBackendFactory keys(path.string());
        // Create must not help here: the file is there but unreadable, which is different from a
        // file that does not exist.
        EXPECT_FALSE(keys.Create()->Open("Software\\Hastrel\\Selbrin", true));
        EXPECT_FALSE(keys.Create()->Open("Software\\Hastrel\\Selbrin", false));
        SettingsStore store(keys);
        PlayerSettings s;
        // Load and SaveOptions begin with WinShowX and stop there, so that is the name in their
        // message. SaveErrorMask touches only ErrorFlag and names that one.
        EXPECT_EQ(RaisedMessage([&] { store.Load(s); }), "'WinShowX' の設定に失敗しました");
        // Passing the same settings twice means that nothing was changed, and the save must still
        // report the failure.
        EXPECT_EQ(RaisedMessage([&] { store.SaveOptions(s, s); }), "'WinShowX' の設定に失敗しました");
        EXPECT_EQ(RaisedMessage([&] { store.SaveErrorMask(s); }), "'ErrorFlag' の設定に失敗しました");
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    }
}

// Opening a FIFO for reading normally waits for a writer, so a backend that does not look at the
// kind of file first would hang in this test and not fail.
TEST_F(RegFileStore, SomethingOtherThanAFileInItsPlaceCountsAsNoKey) {
    for (const char* what : {"directory", "fifo"}) {
        SCOPED_TRACE(what);
        // Clears the directory of the first round, and any lock file, so that the FIFO can take
        // the name.
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        if (std::string(what) == "directory") {
            // Gives the directory some content, whose survival shows that it was neither emptied
            // nor replaced.
            fs::create_directories(path / "inside");
        } else {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        RegFileKeyBackendFactory keys(path.string());
        SettingsStore store(keys);
        PlayerSettings s;
        EXPECT_EQ(RaisedMessage([&] { store.Load(s); }), "'WinShowX' の設定に失敗しました");
        EXPECT_EQ(RaisedMessage([&] { store.SaveErrorMask(s); }), "'ErrorFlag' の設定に失敗しました");
        EXPECT_EQ(fs::status(path).type(),
                  std::string(what) == "directory" ? fs::file_type::directory : fs::file_type::fifo);
        if (std::string(what) == "directory") {
            EXPECT_TRUE(fs::exists(path / "inside"));
        }
    }
}

TEST_F(RegFileStore, OpeningWithoutCreateChangesNothing) {
    RegFileKeyBackendFactory keys(path.string());
    EXPECT_FALSE(keys.Create()->Open("Software\\Hastrel\\Selbrin", false));
    // Asking for a key must not create the file either.
    EXPECT_FALSE(fs::exists(path));

    const std::string other = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n";
    WriteBytes(path, other);
    EXPECT_FALSE(keys.Create()->Open("Software\\Hastrel\\Selbrin", false));
    EXPECT_EQ(ReadBytes(path), other);

    ASSERT_TRUE(keys.Create()->Open("Software\\Hastrel\\Selbrin", true));
    // With create, the key is added after what is there, with a blank line before and after it,
    // and it is written at once, before any value is set.
    EXPECT_EQ(ReadBytes(path), other + "\n" + kSection + "\n");
}

// The key was opened while the file was good. Each later call has to read the file again, or it
// would answer from old contents and overwrite the spoiled file.
TEST_F(RegFileStore, AFileSpoiledWhileOpenFailsTheWriteAndStaysAsItIs) {
    RegFileKeyBackendFactory keys(path.string());
    auto key = keys.Create();
    ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", true));
    ASSERT_TRUE(key->SetDword("WinShowX", 1));
    EXPECT_TRUE(key->Contains("WinShowX"));

    const std::string spoiled = "Windows Registry Editor Version 5.00\n\n" + kSection + "\"WinShowX\"=dword:1 2\n";
    WriteBytes(path, spoiled);
    EXPECT_FALSE(key->SetDword("WinShowX", 2));
    EXPECT_FALSE(key->Contains("WinShowX"));
    EXPECT_FALSE(key->Get("WinShowX").has_value());
    EXPECT_EQ(ReadBytes(path), spoiled);
}

TEST_F(RegFileStore, AWriteThatDoesNotFitOnDiskFailsAndKeepsTheOldFile) {
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);
    PlayerSettings s;
    store.Load(s);
    // The load has written all fourteen values, so the child below has a complete file to replace.
    const std::string before = ReadBytes(path);

    // A file size limit makes every write past it fail as a full disk would (in a child, so
    // nothing else in this process is limited).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without this the signal would kill the child at the limit; ignored, it lets the write
        // return an error, which is the case wanted here.
        signal(SIGXFSZ, SIG_IGN);
        // Half the present size, so the new version cannot fit. Only the soft limit is lowered.
        const rlimit limit{static_cast<rlim_t>(before.size() / 2), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        auto key = keys.Create();
        // The key exists, so opening it writes no new version of the file and succeeds even under
        // the limit.
        if (!key->Open("Software\\Hastrel\\Selbrin", true)) _exit(4);
        // The codes are turned round: 0 means that the write failed as it should. _exit leaves
        // without running the test program's exit handlers or flushing its copied output buffers a
        // second time.
        _exit(key->SetDword("WinShowX", 77) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write reported success, 3: no size limit, 4: open failed";
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

// A write that puts a new file in the old one's place has to carry the mode over, or the store
// would end up with whatever mode new files get.
TEST_F(RegFileStore, AWriteKeepsTheFilePermissions) {
    RegFileKeyBackendFactory keys(path.string());
    auto key = keys.Create();
    ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", true));
    for (const fs::perms mode : {fs::perms(0640), fs::perms(0604), fs::perms(0600)}) {
        fs::permissions(path, mode);
        // The mode doubles as the value, so each round writes a different number and the check
        // below cannot pass on an older one.
        ASSERT_TRUE(key->SetDword("WinShowX", static_cast<uint32_t>(mode)));
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(StoredDword("WinShowX"), static_cast<uint32_t>(mode));
    }
}

// Waits for a child and returns its exit code (-1 when it did not exit normally).
int ExitCodeOf(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Loads, makes the directory read-only, loads again and saves; 0 when all went as it should.
int CheckReadOnlyDirectory(const fs::path& path) {
    // Runs in a child, where a failed expectation would not reach the parent's test result, so
    // each outcome gets a number of its own.
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);
    PlayerSettings s;
    try {
        // Makes the file with all fourteen values, so that the second load has nothing left to
        // write.
        store.Load(s);
    } catch (const RegistryError&) {
        return 1;
    }
    const std::string before = ReadBytes(path);
    fs::permissions(path.parent_path(), fs::perms(0555));
    int result = 0;
    try {
        store.Load(s);  // every value is there: nothing to write
        const PlayerSettings shown = s;
        s.WinShowX = 5;
        // SaveOptions is expected to raise, and RaisedMessage catches that. The outer catch
        // therefore only sees a failure of the load above it.
        result = RaisedMessage([&] { store.SaveOptions(s, shown); }) == "'WinShowX' の設定に失敗しました" ? 0 : 3;
    } catch (const RegistryError&) {
        result = 2;
    }
    // Put back on every path that got this far, or the fixture could not delete the file inside
    // the folder.
    fs::permissions(path.parent_path(), fs::perms(0755));
    // Looks at the bytes only when nothing else failed, so an earlier code is not overwritten.
    if (result == 0 && ReadBytes(path) != before) result = 4;
    return result;
}

// Runs check in a child process as an ordinary user, since permission bits do not stop root.
// Returns the check's exit code, or kCannotDropRoot.
constexpr int kCannotDropRoot = 10;
int RunAsOrdinaryUser(const fs::path& ownDir, const std::function<int()>& check) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The order matters: the folder is given away and the groups are dropped while the process
        // is still root, and the user id goes last because it takes away the right to do the rest.
        // Supplementary groups are cleared so that none of them still grants access. A process
        // that was not root skips all this and runs the check as it is.
        if (geteuid() == 0 && (chown(ownDir.c_str(), 65534, 65534) != 0 || setgroups(0, nullptr) != 0 ||
                               setgid(65534) != 0 || setuid(65534) != 0))
            _exit(kCannotDropRoot);
        _exit(check());
    }
    return ExitCodeOf(child);
}

TEST_F(RegFileStore, AReadOnlyDirectoryFailsTheWriteButStillReads) {
    const int code = RunAsOrdinaryUser(dir, [&] { return CheckReadOnlyDirectory(path); });
    // The code 10 lies apart from the check's own 0 to 4, so a machine that cannot run the test is
    // not taken for a failure.
    if (code == kCannotDropRoot) GTEST_SKIP() << "running as root and cannot switch to an ordinary user (uid 65534)";
    EXPECT_EQ(code, 0) << "1: first load failed, 2: load in the read-only directory failed, "
                          "3: the save did not fail with the write message, 4: the file changed";
}

TEST_F(RegFileStore, AFileThatMayNotBeReadCountsAsNoKeyAndIsNeverWritten) {
    const std::string before = "Windows Registry Editor Version 5.00\n\n" + kSection + "\"WinShowX\"=dword:00000007\n";
    WriteBytes(path, before);
    // The directory is the user's, so the file could be replaced; only the file itself is closed.
    if (geteuid() == 0) {
        // RunAsOrdinaryUser hands over only the top folder. Without this, a write could fail just
        // because the store's own folder still belongs to root, and the test would prove nothing
        // about the file.
        ASSERT_EQ(chown(path.parent_path().c_str(), 65534, 65534), 0);
    }
    fs::permissions(path, fs::perms::none);
    const int code = RunAsOrdinaryUser(dir, [&] {
        RegFileKeyBackendFactory keys(path.string());
        SettingsStore store(keys);
        PlayerSettings s;
        if (RaisedMessage([&] { store.Load(s); }) != "'WinShowX' の設定に失敗しました") return 1;
        if (RaisedMessage([&] { store.SaveErrorMask(s); }) != "'ErrorFlag' の設定に失敗しました") return 2;
        return 0;
    });
    if (code == kCannotDropRoot) GTEST_SKIP() << "running as root and cannot switch to an ordinary user (uid 65534)";
    EXPECT_EQ(code, 0) << "1: load, 2: save of the error mask did not fail as it should";
    EXPECT_EQ(ReadBytes(path), before);
}

// Two processes change different values in the same file. Each write replaces the whole file, so
// without a lock held from reading to writing, one process would put back the other's older
// values.
TEST_F(RegFileStore, TwoProgramsSavingAtOnceLoseNothing) {
    RegFileKeyBackendFactory keys(path.string());
    {
        // Fills in all fourteen values beforehand, so the two copies only change lines that exist.
        SettingsStore store(keys);
        PlayerSettings s;
        store.Load(s);
    }
    constexpr uint32_t kMasks = 150;  // error masks saved by one copy
    constexpr int32_t kOptions = 25;  // option saves (13 writes each) by the other

    // Serves as a starting gate: nothing is ever written to it, and both children wait for its end
    // of file.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // Each copy saves its own values and checks after each save that it reads them back and
    // that what the other copy saved never goes back to an older value.
    const auto runCopy = [&](bool savesMasks) -> int {
        // The child holds its own copy of the write end. Left open, it would keep the read below
        // from ever seeing the end of file.
        close(start[1]);
        char go;
        // Returns 0 once every write end is closed, which happens when the parent closes the last
        // one.
        if (read(start[0], &go, 1) != 0) return 9;
        SettingsStore store(keys);
        uint32_t seenOther = 0;
        const uint32_t rounds = savesMasks ? kMasks : kOptions;
        for (uint32_t i = 1; i <= rounds; ++i) {
            // Fresh settings in each round, so the mask saver passes a single bit. The bits of
            // earlier rounds can only survive if the save adds to the stored mask.
            PlayerSettings s;
            // The mask saver silences one error after another, round and round the 32 bits.
            const uint32_t bit = 1u << ((i - 1) % 32);
            try {
                if (savesMasks) {
                    s.ErrorFlag = bit;
                    store.SaveErrorMask(s);
                } else {
                    s.WinShowX = static_cast<int32_t>(i);
                    s.WinShowY = static_cast<int32_t>(i);
                    // Compared with default settings both positions count as changed, so both are
                    // written.
                    store.SaveOptions(s, PlayerSettings{});
                }
                store.Load(s);
            } catch (const RegistryError&) {
                return 2;
            }
            const bool mineKept = savesMasks ? (s.ErrorFlag & bit) != 0 : s.WinShowX == static_cast<int32_t>(i);
            // Bits are only ever added to the mask, so it never goes down as a number either.
            const uint32_t other = savesMasks ? static_cast<uint32_t>(s.WinShowY) : s.ErrorFlag;
            if (!mineKept) return 3;
            if (other < seenOther) return 4;
            seenOther = other;
        }
        return 0;
    };
    std::vector<pid_t> children;
    for (const bool savesMasks : {true, false}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(runCopy(savesMasks));
        children.push_back(child);
    }
    close(start[0]);
    // Closed only after both forks, so neither copy gets a head start.
    close(start[1]);  // both copies start now
    EXPECT_EQ(ExitCodeOf(children[0]), 0)
        << "mask saver (2: a save failed, 3: own value lost, 4: other's value went back)";
    EXPECT_EQ(ExitCodeOf(children[1]), 0)
        << "options saver (2: a save failed, 3: own value lost, 4: other's value went back)";

    // 150 rounds pass through all 32 bits more than four times, so a missing bit means a lost
    // save.
    EXPECT_EQ(StoredDword("ErrorFlag"), 0xffffffffu);
    EXPECT_EQ(StoredDword("WinShowX"), static_cast<uint32_t>(kOptions));
    EXPECT_EQ(StoredDword("WinShowY"), static_cast<uint32_t>(kOptions));
    // Still fourteen names: no value was dropped and none was added twice.
    EXPECT_EQ(Parsed(ReadBytes(path)).value().ValueNames(kKey).size(), 14u);
}

// A store file large enough that writing it takes a while, with other values that must survive.
constexpr int kFillerValues = 1000;
const std::string kFillerKey = "HKEY_CURRENT_USER\\Software\\Filler";

// A thousand lines of some 43 characters make about 43 kB. The key under test comes last, behind
// the filler, so a file cut short would lose it.
std::string LargeStoreFile() {
    std::string text = "Windows Registry Editor Version 5.00\n\n[" + kFillerKey + "]\n";
    for (int i = 0; i < kFillerValues; ++i)
        text += "\"v" + std::to_string(i) + "\"=\"some text to make the file longer\"\n";
    return text + "\n" + kSection + "\"WinShowX\"=dword:00000000\n";
}

// Reads what a child wrote to a pipe until the child's end is closed.
std::string ReadToEnd(int fd) {
    std::string out;
    char buffer[4096];
    // Stops at end of file or on an error. The caller must have closed its own write end, or the
    // read would wait for ever.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

TEST_F(RegFileStore, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewValue) {
    WriteBytes(path, LargeStoreFile());
    RegFileKeyBackendFactory keys(path.string());

    // Kill moments spread over the first few writes, whatever one write costs on this machine.
    const auto t0 = std::chrono::steady_clock::now();
    // Three writes are timed and averaged, so the delays fit both fast and slow disks.
    for (uint32_t i = 0; i < 3; ++i) {
        auto key = keys.Create();
        ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", true) && key->SetDword("WinShowX", 0));
    }
    const auto oneWrite =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0) / 3;
    // The fixed seed repeats the same random sequence, though the delays still scale with the
    // measured time.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int64_t> delay(0, 3 * oneWrite.count());

    constexpr uint32_t kRounds = 50;
    // Matches the 0 the timing writes have stored, for a first round killed before its writer got
    // anywhere.
    uint32_t lastValue = 0;
    int leftTemporary = 0;
    for (uint32_t round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(progress[0]);
            // "S<n>" before write n starts, "D<n>" once it has returned true (pipe writes this
            // small are atomic).
            for (uint32_t n = 1;; ++n) {
                const std::string started = "S" + std::to_string(n) + "\n";
                if (write(progress[1], started.data(), started.size()) < 0) _exit(2);
                auto key = keys.Create();
                // The number tells both the round and the write: 700003 is the third write of
                // round 7. No two writes share a value as long as a round stays below 100000
                // writes, and 50 rounds stay far within 32 bits.
                if (!key->Open("Software\\Hastrel\\Selbrin", true) || !key->SetDword("WinShowX", round * 100000 + n))
                    _exit(3);
                const std::string done = "D" + std::to_string(n) + "\n";
                if (write(progress[1], done.data(), done.size()) < 0) _exit(2);
            }
        }
        // Must be closed before ReadToEnd, which would otherwise wait on the parent's own write
        // end.
        close(progress[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The writer loops without end, so a normal exit means that a write or an open failed; 3
        // is the code for that and 2 for a broken pipe.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, exit code " << WEXITSTATUS(status);

        uint32_t started = 0, done = 0;
        std::istringstream lines(ReadToEnd(progress[0]));
        close(progress[0]);
        // Later lines overwrite earlier ones, which leaves the number of the last write started
        // and of the last one finished.
        for (std::string line; std::getline(lines, line);)
            if (line.size() >= 2) (line[0] == 'S' ? started : done) = static_cast<uint32_t>(std::stoul(line.substr(1)));

        const auto file = Parsed(ReadBytes(path));
        ASSERT_TRUE(file.has_value()) << "the file does not parse";
        ASSERT_EQ(file->ValueNames(kFillerKey).size(), size_t{kFillerValues});
        const auto value = StoredDword("WinShowX");
        ASSERT_TRUE(value.has_value());
        // With S1, D1 and S2 read from the pipe, the file may hold write 1 or write 2. Write 2 may
        // even be complete, as the kill can fall between its end and the report. With nothing
        // reported, the value of the round before must still stand.
        const uint32_t oldValue = done > 0 ? round * 100000 + done : lastValue;
        const uint32_t newValue = started > 0 ? round * 100000 + started : lastValue;
        EXPECT_TRUE(*value == oldValue || *value == newValue)
            << *value << " is neither " << oldValue << " nor " << newValue;
        if (started == done) {
            EXPECT_EQ(*value, newValue);
        }
        // Takes what the file really holds, since an interrupted write may have gone either way.
        lastValue = *value;
        for (const std::string& name : FilesBeside()) leftTemporary += name.rfind("Selbrin.reg.tmp", 0) == 0 ? 1 : 0;
    }
    // Printed and not checked, because where the kills land depends on the machine.
    std::cout << "[ INFO     ] kills that left a half-written temporary file: " << leftTemporary << " of " << kRounds
              << "\n";

    // The next start clears whatever a killed writer left behind, before it writes anything.
    auto key = keys.Create();
    // Opening alone must clear the folder; the check comes before the next write so that the write
    // cannot take the credit.
    ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", true));
    EXPECT_THAT(FilesBeside(), UnorderedElementsAre("Selbrin.reg", "Selbrin.reg.lock"));
    ASSERT_TRUE(key->SetDword("WinShowX", 1));
    EXPECT_EQ(StoredDword("WinShowX"), 1u);
    EXPECT_THAT(FilesBeside(), UnorderedElementsAre("Selbrin.reg", "Selbrin.reg.lock"));
}

// A random kill seldom lands inside the copying of the bytes, which is where a writer that is
// not atomic tears the file. A file size limit kills the writer (SIGXFSZ) at an exact byte.
TEST_F(RegFileStore, AWriterKilledInTheMiddleOfTheBytesLeavesTheOldFile) {
    const std::string before = LargeStoreFile();
    WriteBytes(path, before);
    RegFileKeyBackendFactory keys(path.string());

    // Changing 0 to 99 keeps the length, as a dword is written with eight digits. A limit of size
    // - 1 therefore cuts off just the last byte, while 0 stops the writer before its first one.
    for (const size_t killAt : {size_t{0}, size_t{1}, size_t{4096}, before.size() / 2, before.size() - 1}) {
        SCOPED_TRACE("killed at byte " + std::to_string(killAt));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of SIGXFSZ also dumps core; a core size of 0 avoids leaving such
            // files about.
            const rlimit noCore{0, 0};
            const rlimit limit{static_cast<rlim_t>(killAt), RLIM_INFINITY};
            // An ignored signal is inherited over fork and would turn the kill into a plain write
            // error.
            signal(SIGXFSZ, SIG_DFL);
            auto key = keys.Create();
            // Done before the limits are set, so that only the write of the new value runs under
            // them.
            if (!key->Open("Software\\Hastrel\\Selbrin", true)) _exit(4);
            if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            key->SetDword("WinShowX", 99);
            // Reached only if the write survived the limit, which the parent sees as an exit
            // instead of a signal.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
            << "the writer was not stopped by the size limit, status " << status;
        EXPECT_EQ(ReadBytes(path), before);
    }

    auto key = keys.Create();
    ASSERT_TRUE(key->Open("Software\\Hastrel\\Selbrin", true));
    ASSERT_TRUE(key->SetDword("WinShowX", 1));
    EXPECT_EQ(StoredDword("WinShowX"), 1u);
    EXPECT_THAT(FilesBeside(), UnorderedElementsAre("Selbrin.reg", "Selbrin.reg.lock"));
}

// Captures what the code run writes to standard error.
template <typename Fn>
std::string StandardErrorOf(Fn&& fn) {
    // Anything still buffered from before would otherwise end up in the captured text.
    std::fflush(stderr);
    char name[] = "/tmp/selbrin-stderr.XXXXXX";
    const int capture = mkstemp(name);
    const int saved = dup(STDERR_FILENO);
    // Redirects the descriptor and not the stream, so output that bypasses stdio is captured as
    // well. The code run must not throw, since nothing would then put the descriptor back; the
    // callers catch registry errors inside it.
    dup2(capture, STDERR_FILENO);
    fn();
    // Has to come before the descriptor is put back, or buffered text would go to the real
    // standard error.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);
    std::string text = ReadBytes(name);
    unlink(name);
    return text;
}

TEST_F(RegFileStore, AFileThatCannotBeParsedIsToldOnStandardErrorWithItsLine) {
    const std::string bytes = "Windows Registry Editor Version 5.00\n\n" + kSection +
                              "\"WinShowX\"=dword:00000000\n"
                              "\"WinShowY\"=dword:-1\n";
    WriteBytes(path, bytes);
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);
    PlayerSettings s;
    std::string message;
    const std::string told = StandardErrorOf([&] { message = RaisedMessage([&] { store.Load(s); }); });
    // The box still names the first value, whatever line is wrong.
    EXPECT_EQ(message, "'WinShowX' の設定に失敗しました");
    EXPECT_THAT(told, ::testing::HasSubstr(path.string()));
    EXPECT_THAT(told, ::testing::HasSubstr("line 5: a dword that is not one to eight hexadecimal digits"));
    EXPECT_EQ(ReadBytes(path), bytes);
}

// What a store path can be, and what becomes of it when the program must write a value.
TEST_F(RegFileStore, StoreFileKinds) {
    // Written means a regular file at the path itself, and WrittenThrough a link that stays while
    // its target gets the values. Kept is a load that succeeds without needing to write, and
    // Refused is one that raises. For the last two the bytes must stay the same.
    enum class Outcome { Written, WrittenThrough, Kept, Refused };
    const uid_t other = 65534;
    // Holds only the first value. A load that can read but not write therefore fails at WinShowY,
    // the first missing one, while a load that cannot read at all fails at WinShowX. The messages
    // expected below tell the two apart.
    const std::string partial = "Windows Registry Editor Version 5.00\n\n" + kSection + "\"WinShowX\"=dword:00000007\n";
    struct Case {
        const char* what;
        bool needsRoot;                                    // to make a file of another user
        std::function<void(const fs::path& target)> make;  // target: where a link points, in another directory
        Outcome outcome;
        std::string raised = "";  // the load's message when refused
        std::string told = "";    // what standard error says of why, when anything
    };
    const std::vector<Case> cases = {
        {"the user's file", false, [&](const fs::path&) { WriteBytes(path, partial); }, Outcome::Written},
        {"a link to a file elsewhere", false,
         [&](const fs::path& target) {
             WriteBytes(target, partial);
             fs::create_symlink(target, path);
         },
         Outcome::WrittenThrough},
        {"a relative link to a link", false,
         [&](const fs::path& target) {
             WriteBytes(target, partial);
             // Two links in a row, both relative. Each has to be resolved from the folder that
             // holds it and not from the working directory.
             fs::create_symlink(fs::relative(target, path.parent_path()), path.string() + ".link");
             fs::create_symlink("Selbrin.reg.link", path);
         },
         Outcome::WrittenThrough},
        {"a link to a file not there yet", false,
         [&](const fs::path& target) {
             fs::create_directories(path.parent_path());
             // The target's folder exists but the target does not, so the load must create it
             // there and leave the link alone.
             fs::create_symlink(target, path);
         },
         Outcome::WrittenThrough},
        {"a read-only file with every value", false,
         [&](const fs::path&) {
             WriteBytes(path, kFourteenDefaults);
             // Nothing is missing, so there is nothing to write and the mode does not matter.
             fs::permissions(path, fs::perms(0444));
         },
         Outcome::Kept},
        {"a read-only file missing values", false,
         [&](const fs::path&) {
             WriteBytes(path, partial);
             // Refused for root too, whom the mode would not stop, so the mode itself has to be
             // looked at and not just whether a write would succeed.
             fs::permissions(path, fs::perms(0444));
         },
         Outcome::Refused, "'WinShowY' の設定に失敗しました", "cannot be written: it is read-only"},
        {"a link to a read-only file", false,
         [&](const fs::path& target) {
             WriteBytes(target, partial);
             fs::permissions(target, fs::perms(0444));
             fs::create_symlink(target, path);
         },
         Outcome::Refused, "'WinShowY' の設定に失敗しました",
         "cannot be written: the file it links to, " + (dir / "elsewhere" / "selbrin.reg").string() +
             ": it is read-only"},
        {"a file of another user, writable by all", true,
         [&](const fs::path&) {
             WriteBytes(path, partial);
             fs::permissions(path, fs::perms(0666));
             // The open mode would let the user write, so only the owner can be the reason for the
             // refusal.
             ASSERT_EQ(chown(path.c_str(), other, other), 0);
         },
         Outcome::Refused, "'WinShowY' の設定に失敗しました", "cannot be written: it is another user's"},
        {"a link of another user", true,
         [&](const fs::path& target) {
             WriteBytes(target, partial);
             fs::create_symlink(target, path);
             // lchown changes the owner of the link itself; chown would follow it and change the
             // target.
             ASSERT_EQ(lchown(path.c_str(), other, other), 0);
         },
         Outcome::Refused, "'WinShowX' の設定に失敗しました", "cannot be read: the symbolic link"},
        {"a lock file planted as a link in a directory all may write", false,
         [&](const fs::path& target) {
             WriteBytes(path, partial);
             fs::permissions(path.parent_path(), fs::perms(01777));
             // The target does not exist. Opening the lock through this link would create it,
             // which the check of the target at the end of the loop would show.
             fs::create_symlink(target, path.string() + ".lock");
         },
         Outcome::Refused, "'WinShowY' の設定に失敗しました", "is a symbolic link, which is never followed"},
        {"a lock file of another user", true,
         [&](const fs::path&) {
             WriteBytes(path, partial);
             WriteBytes(path.string() + ".lock", "");
             ASSERT_EQ(chown((path.string() + ".lock").c_str(), other, other), 0);
         },
         Outcome::Refused, "'WinShowY' の設定に失敗しました",
         "lock file " + path.string() + ".lock is not a file of this user's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;  // cannot make a file of another user
        // Each case starts from nothing, as files, modes and owners of the case before would
        // otherwise carry over.
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        fs::create_directories(path.parent_path());
        const fs::path target = dir / "elsewhere" / "selbrin.reg";
        c.make(target);
        // The file whose bytes are compared: the link's target when the write should go through a
        // link, otherwise the store itself.
        const fs::path written = c.outcome == Outcome::WrittenThrough || !fs::exists(path) ? target : path;
        const std::string before = fs::exists(written) ? ReadBytes(written) : "";
        // Taken before the load, as it includes what the case itself put there, such as the second
        // link.
        const std::set<std::string> besideBefore = FilesBeside();
        const bool targetExisted = fs::exists(target);

        RegFileKeyBackendFactory keys(path.string());
        SettingsStore store(keys);
        PlayerSettings s;
        const std::string told = StandardErrorOf([&] { EXPECT_EQ(RaisedMessage([&] { store.Load(s); }), c.raised); });
        if (c.told.empty()) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_THAT(told, ::testing::HasSubstr(c.told));
        }

        switch (c.outcome) {
            case Outcome::Written:
                EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
                // Play32 is the last value the load adds, so finding it shows that the load got
                // through all of them.
                EXPECT_THAT(ReadBytes(path), ::testing::HasSubstr("\"Play32\"=dword:00000000"));
                EXPECT_EQ(s.WinShowX, 7);
                break;
            case Outcome::WrittenThrough:
                // The link stays a link, and the file it names has the values.
                EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::symlink);
                EXPECT_THAT(ReadBytes(target), ::testing::HasSubstr("\"Play32\"=dword:00000000"));
                // Without a file there was no stored 7 to read, so the default comes back.
                EXPECT_EQ(s.WinShowX, before.empty() ? 0 : 7);
                break;
            case Outcome::Kept:
            case Outcome::Refused:
                EXPECT_EQ(ReadBytes(written), before);
                break;
        }
        // Nothing is left beside the store or its target but the lock, and a link planted in
        // the lock's place has made nothing where it points.
        std::set<std::string> besideAfter = FilesBeside();
        // Taken out of both lists, since some cases plant a lock, others have one made, and a load
        // may also be refused before that.
        besideAfter.erase("Selbrin.reg.lock");
        std::set<std::string> expected = besideBefore;
        expected.erase("Selbrin.reg.lock");
        EXPECT_EQ(besideAfter, expected);
        // The target may come into being only where a write through a link is expected.
        EXPECT_EQ(fs::exists(target), targetExisted || c.outcome == Outcome::WrittenThrough);
        for (const auto& e : fs::directory_iterator(dir / "elsewhere"))
            EXPECT_EQ(e.path(), target) << "left beside the target";
    }
}

// Why a save failed, on standard error, for each cause a test can make. Each save runs in a
// child process: as an ordinary user where permission bits must count (they do not stop root),
// in a mount namespace of its own where the cause is a mount (which needs root).
TEST_F(RegFileStore, AFailedSaveSaysWhyOnStandardError) {
    // Picks the rights the child needs before it sets up the cause. The two kinds that change the
    // process or its mounts could not be undone in the test process.
    enum class Runs { AsItIs, AsOrdinaryUser, WithOwnMounts };
    const fs::path folder = path.parent_path();
    // "a file" is made as a plain file by its case, so no folder can be created below it.
    const fs::path blocked = dir / "a file" / "Hastrel";
    struct Case {
        const char* what;
        Runs runs;
        fs::path store;              // empty: there is no home folder to keep it in
        std::function<bool()> make;  // the cause, in the child; false when it cannot be made here
        std::string told;            // what standard error says of why
    };
    const std::vector<Case> cases = {
        {"a folder the user may not write", Runs::AsOrdinaryUser, path,
         [&] {
             WriteBytes(path, kFourteenDefaults);
             fs::permissions(folder, fs::perms(0555));
             return true;
         },
         "Permission denied"},
        {"a read-only file system", Runs::WithOwnMounts, path,
         [&] {
             WriteBytes(path, kFourteenDefaults);
             // The folder is first mounted onto itself, because only a mount can be made read-only
             // separately; the second call then changes that one mount and not the file system
             // under it.
             return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         },
         "Read-only file system"},
        {"a full disk", Runs::WithOwnMounts, path,
         [&] {
             // One page: the file fills it, and its new version finds no room.
             fs::create_directories(folder);
             // The first version, though shorter than 4 kB, takes up the whole page. A new version
             // written beside it finds no space, while the old one is still there.
             if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k") != 0) return false;
             WriteBytes(path, kFourteenDefaults);
             return true;
         },
         "writing its new version: No space left on device"},
        {"a file size limit", Runs::AsItIs, path,
         [&] {
             WriteBytes(path, kFourteenDefaults);
             signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{static_cast<rlim_t>(kFourteenDefaults.size() / 2), RLIM_INFINITY};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         "writing its new version: File too large"},
        {"a folder that cannot be made", Runs::AsItIs, blocked / "Selbrin.reg",
         [&] {
             WriteBytes(dir / "a file", "");
             return true;
         },
         "making its folder " + blocked.string() + ": Not a directory"},
        {"no home folder", Runs::AsItIs, fs::path(), [] { return true; }, "there is no home folder"},
    };
    // Different from the child's own 0 and 1, so a cause that cannot be set up is listed as
    // skipped and not as a failure.
    constexpr int kCannotMake = 10;
    std::vector<std::string> notMade;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        char toldName[] = "/tmp/selbrin-told.XXXXXX";
        // Made by the parent outside the test folder, so that read-only folders and private mounts
        // do not get in the way and the text can be read after the child has ended.
        const int toldFile = mkstemp(toldName);
        ASSERT_GE(toldFile, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(toldFile, STDERR_FILENO);
            if (c.runs == Runs::AsOrdinaryUser && geteuid() == 0 &&
                (chown(dir.c_str(), 65534, 65534) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                 setuid(65534) != 0))
                _exit(kCannotMake);
            if (c.runs == Runs::WithOwnMounts &&
                (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
                _exit(kCannotMake);
            if (!c.make()) _exit(kCannotMake);
            RegFileKeyBackendFactory keys(c.store.string());
            SettingsStore store(keys);
            PlayerSettings s;
            // Differs from the default settings passed as shown, so there is a change to save.
            s.WinShowX = 5;
            const std::string raised = RaisedMessage([&] { store.SaveOptions(s, PlayerSettings{}); });
            // _exit does not flush stdio, so a buffered message would be lost without this.
            std::fflush(stderr);
            _exit(raised == "'WinShowX' の設定に失敗しました" ? 0 : 1);
        }
        const int code = ExitCodeOf(child);
        std::error_code ignored;  // so that the folder can be removed again
        // Done by the parent once the child is gone. Errors are ignored because some cases never
        // make this folder.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        close(toldFile);
        const std::string told = ReadBytes(toldName);
        unlink(toldName);
        if (code == kCannotMake) {
            notMade.push_back(c.what);
            continue;
        }
        EXPECT_EQ(code, 0) << "the save did not fail with the write message";
        if (!c.store.empty()) {
            EXPECT_THAT(told, ::testing::HasSubstr("the settings file " + c.store.string() + " cannot be written: "));
        }
        EXPECT_THAT(told, ::testing::HasSubstr(c.told));
        // A save covers many values but stops at the first failure, so the cause is told once and
        // not once for each value.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << "one line for one failed save: " << told;
    }
    for (const std::string& what : notMade)
        std::cout << "[ SKIPPED  ] " << what << ": cannot be made here (it needs root)" << std::endl;
}

TEST_F(RegFileStore, TemporaryFilesLeftBehindAreRemovedAtTheNextStartButNoOneElses) {
    WriteBytes(path, kFourteenDefaults);
    // The two forms to be cleared: the bare .tmp name, and .tmp with a dot and six characters, the
    // way mkstemp fills in its pattern.
    for (const char* name : {"Selbrin.reg.tmp", "Selbrin.reg.tmp.a1B2c3"})
        WriteBytes(path.parent_path() / name, "half");
    // Look-alikes, and a temporary file of another user, stay.
    for (const char* name : {"Selbrin.reg.tmp.toolong", "Selbrin.reg.tmpx", "Other.reg.tmp"})
        WriteBytes(path.parent_path() / name, "not ours");
    const bool root = geteuid() == 0;
    if (root) {
        // The name fits the pattern exactly, so only its owner can save it from removal. Making it
        // needs root, so it is left out otherwise.
        WriteBytes(path.parent_path() / "Selbrin.reg.tmp.other1", "someone else's");
        ASSERT_EQ(chown((path.parent_path() / "Selbrin.reg.tmp.other1").c_str(), 65534, 65534), 0);
    }
    RegFileKeyBackendFactory keys(path.string());
    SettingsStore store(keys);
    PlayerSettings s;
    // Clearing up must not depend on there being something to save.
    store.Load(s);  // every value is there: a start that writes nothing
    std::set<std::string> expected = {"Selbrin.reg", "Selbrin.reg.lock", "Selbrin.reg.tmp.toolong", "Selbrin.reg.tmpx",
                                      "Other.reg.tmp"};
    if (root) expected.insert("Selbrin.reg.tmp.other1");
    EXPECT_EQ(FilesBeside(), expected);
    EXPECT_EQ(ReadBytes(path), kFourteenDefaults);
}

}  // namespace
}  // namespace selbrin
