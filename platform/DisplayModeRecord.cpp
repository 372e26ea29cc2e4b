/*
 * Turns a display mode record into lines of text and back, and reads from /proc when a process
 * started and whether it has ended. The text is a fixed header followed by eleven lines, each a
 * name, a space and a value. Reading is strict: one malformed, missing, repeated or out-of-range
 * field rejects the whole record, so a caller gets either a complete record or nothing. The two
 * process queries share one helper that cuts the stat line down to the fields after the command
 * name.
 */
#include "platform/DisplayModeRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <type_traits>
#include <sstream>

namespace selbrin {

namespace {

constexpr std::string_view kHeader = "selbrin-display-mode 1";
// The whole text is measured against this before any of it is parsed.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxOutputs = 64;

// The entire text must be the number: "12a" stops short of the end, " 12" fails at the space, and
// a value too large for the type is an error instead of wrapping round.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "5,7" gives 5 and 7, while "5,", ",5" and "5,,7" are refused. Empty text gives an empty list,
// not a failure, so the caller has to check for that itself.
std::optional<std::vector<uint32_t>> ParseList(std::string_view text) {
    std::vector<uint32_t> items;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        auto item = ParseNumber<uint32_t>(text.substr(0, comma));
        if (!item || items.size() == kMaxOutputs) return std::nullopt;
        items.push_back(*item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) return std::nullopt;
    }
    return items;
}

// Exactly one of the four low bits must be set, bits 4 and 5 are free, and nothing higher may be
// set. So 17 (1 plus bit 4) passes, while 3 has two low bits and 16 has none, and both fail.
bool ValidRotation(uint16_t r) {
    const unsigned turn = r & 0x0Fu;
    return (r & ~0x3Fu) == 0 && (turn == 1 || turn == 2 || turn == 4 || turn == 8);
}

// The pixel sizes must be positive and fit in 16 bits; the millimetre sizes may be zero.
bool ValidScreen(const ScreenSize& s) {
    return s.width > 0 && s.height > 0 && s.width <= 65535 && s.height <= 65535 && s.mmWidth >= 0 && s.mmHeight >= 0;
}

}  // namespace

// The names and the number of lines must stay in step with DisplayModeRecordFromText, which looks
// each name up and counts them. The last line needs its newline as well, or the reader takes the
// text for a cut-off one.
std::string ToText(const DisplayModeRecord& r) {
    std::ostringstream out;
    out << kHeader << '\n'
        << "display " << r.display << '\n'
        << "pid " << r.pid << '\n'
        << "pid-start " << r.pidStart << '\n'
        << "crtc " << r.saved.crtc << '\n'
        << "saved-mode " << r.saved.mode << '\n'
        << "saved-x " << r.saved.x << '\n'
        << "saved-y " << r.saved.y << '\n'
        << "saved-rotation " << r.saved.rotation << '\n'
        << "saved-outputs ";
    for (size_t i = 0; i < r.saved.outputs.size(); ++i) out << (i ? "," : "") << r.saved.outputs[i];
    out << '\n'
        << "saved-screen " << r.savedScreen.width << ' ' << r.savedScreen.height << ' ' << r.savedScreen.mmWidth << ' '
        << r.savedScreen.mmHeight << '\n'
        << "switched-mode " << r.switchedMode << ' ' << r.switchedWidth << ' ' << r.switchedHeight << '\n';
    return out.str();
}

std::optional<DisplayModeRecord> DisplayModeRecordFromText(std::string_view text) {
    if (text.size() > kMaxText) return std::nullopt;
    std::map<std::string, std::string, std::less<>> fields;
    bool first = true;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        if (eol == std::string_view::npos) return std::nullopt;  // a cut-off record is no record
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        // Only the first space splits the line, so values made of several numbers keep their inner
        // spaces. A name seen before makes emplace fail, and the record is refused instead of one
        // value silently winning.
        if (!fields.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1))).second)
            return std::nullopt;
    }
    // Names are not checked one by one: with eleven distinct names, an unknown one means an
    // expected one is missing, and its empty text fails the checks below. The flag is still set
    // only when the text was empty.
    if (first || fields.size() != 11) return std::nullopt;

    // Every field must be there and well formed.
    auto fieldText = [&](std::string_view name) -> std::string_view {
        auto it = fields.find(name);
        return it == fields.end() ? std::string_view() : std::string_view(it->second);
    };
    // Gives at least one part, even for empty text, and two spaces in a row give an empty part
    // that later fails as a number. The parts point into the strings held by the map, so they are
    // good only while it lives.
    auto words = [](std::string_view s) {
        std::vector<std::string_view> parts;
        for (size_t space; (space = s.find(' ')) != std::string_view::npos; s.remove_prefix(space + 1))
            parts.push_back(s.substr(0, space));
        parts.push_back(s);
        return parts;
    };
    // The number type comes from the destination, so a value that does not fit that member is
    // refused, not cut down to it.
    auto number = [](std::string_view digits, auto& into) {
        auto value = ParseNumber<std::remove_reference_t<decltype(into)>>(digits);
        if (value) into = *value;
        return value.has_value();
    };

    DisplayModeRecord r;
    r.display = std::string(fieldText("display"));
    const auto screen = words(fieldText("saved-screen"));
    const auto switched = words(fieldText("switched-mode"));
    const auto outputs = ParseList(fieldText("saved-outputs"));
    // The order matters: each size check stands before the indexing it protects, and && stops at
    // the first failure.
    const bool complete = number(fieldText("pid"), r.pid) && number(fieldText("pid-start"), r.pidStart) &&
                          number(fieldText("crtc"), r.saved.crtc) && number(fieldText("saved-mode"), r.saved.mode) &&
                          number(fieldText("saved-x"), r.saved.x) && number(fieldText("saved-y"), r.saved.y) &&
                          number(fieldText("saved-rotation"), r.saved.rotation) && outputs && screen.size() == 4 &&
                          number(screen[0], r.savedScreen.width) && number(screen[1], r.savedScreen.height) &&
                          number(screen[2], r.savedScreen.mmWidth) && number(screen[3], r.savedScreen.mmHeight) &&
                          switched.size() == 3 && number(switched[0], r.switchedMode) &&
                          number(switched[1], r.switchedWidth) && number(switched[2], r.switchedHeight);
    if (!complete || !outputs || outputs->empty()) return std::nullopt;
    r.saved.outputs = *outputs;
    // Zero is X's "none" for a CRTC or mode identifier, so it cannot name anything to restore.
    if (r.display.empty() || r.display.size() > 255 || r.pid <= 0 || r.saved.crtc == 0 || r.saved.mode == 0 ||
        !ValidRotation(r.saved.rotation) || !ValidScreen(r.savedScreen) || r.switchedMode == 0 ||
        r.switchedWidth <= 0 || r.switchedHeight <= 0)
        return std::nullopt;
    return r;
}

namespace {

// The fields of /proc/PID/stat from the third (the state) on; empty when the process is gone.
std::string StatFieldsAfterName(int64_t pid) {
    // Plain reads: a process that ends while its file is read makes the read fail, which a
    // stream would turn into an exception.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string stat(1024, '\0');
    const ssize_t got = read(fd, stat.data(), stat.size());
    close(fd);
    if (got <= 0) return {};
    stat.resize(size_t(got));
    // The command name is in parentheses and may hold anything: the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return {};
    // Skips the parenthesis and the space after it, so the result begins with the state letter:
    // "42 (a) b) S 1" gives "S 1".
    return stat.substr(close + 2);
}

}  // namespace

// Counting starts at 3 because the pid and the name are already cut off; field 22 is the start
// time in clock ticks since boot. Together with the pid it tells a process from a later one given
// the same number. Zero means that it could not be read.
uint64_t ProcessStartTime(int64_t pid) {
    std::istringstream fields(StatFieldsAfterName(pid));
    std::string value;
    for (int field = 3; field <= 22 && (fields >> value); ++field) {
        if (field == 22) return ParseNumber<uint64_t>(value).value_or(0);
    }
    return 0;
}

bool ProcessHasEnded(int64_t pid) {
    // A killed process whose parent has not collected it yet still has a number: it is a zombie.
    const std::string fields = StatFieldsAfterName(pid);
    // Empty fields count as ended, whether the process is gone or its stat file could not be read.
    return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

}  // namespace selbrin
