/*
 * Checks that FileNameForDisplay keeps valid UTF-8 unchanged and writes each byte outside a valid
 * sequence as a backslash, an x and two uppercase hex digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/FileNameText.h"

using selbrin::FileNameForDisplay;

TEST(FileNameText, ValidUtf8StaysAndEveryOtherByteIsWrittenAsHex) {
    const struct {
        // ASCII bytes after a bad one are kept, so 0x5B in the Shift-JIS row stays "[". The row
        // starting with a cut sequence splits its literals because "b" is a hex digit and would
        // otherwise join the escape before it.
        std::string name, shown;
    } cases[] = {
        {"/tmp/plain movie.avi", "/tmp/plain movie.avi"},
        {"/tmp/\xE3\x83\xA0\xE3\x83\xBC\xE3\x83\x93\xE3\x83\xBC.mpg",
         "/tmp/\xE3\x83\xA0\xE3\x83\xBC\xE3\x83\x93\xE3\x83\xBC.mpg"},
        {"/tmp/\xF0\x9F\x8E\xAC.mov", "/tmp/\xF0\x9F\x8E\xAC.mov"},      // four bytes (U+1F3AC)
        {"caf\xE9.avi", "caf\\xE9.avi"},                                 // Latin-1
        {"\x83\x80\x81\x5B\x83\x72.avi", "\\x83\\x80\\x81[\\x83r.avi"},  // Shift-JIS
        {"\xC0\xAF", "\\xC0\\xAF"},                                      // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                             // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                    // above U+10FFFF
        {"a\xE3\x83", "a\\xE3\\x83"},                                    // cut short at the end
        {"\xE3\x83"
         "b\xE3\x83\xA0",
         "\\xE3\\x83"
         "b\xE3\x83\xA0"},  // cut short, then valid
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileNameForDisplay(c.name), c.shown);
    }
}
