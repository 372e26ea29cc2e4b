/*
 * Turns a mode switch record into text and back, and reads a process's start time from /proc. The
 * text is a header line followed by one "name value" line per field. The parser first collects the
 * lines in a map, then converts and checks the values, and gives nothing at the first fault, so a
 * caller does not see a half-filled record. Writer and parser share the header and must agree on
 * field names and their number.
 */
#include "platform/ModeSwitchRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <sstream>

namespace selbrin {

namespace {

constexpr std::string_view kHeader = "selbrin-display-mode 1";
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxOutputs = 64;

// The whole text must be one number that fits the type: "12" passes, while "12 ", "+12" and an
// empty text do not, nor does "70000" for a uint16_t. A minus sign is accepted for signed types
// alone.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// Empty text gives an empty list, which the caller refuses for outputs. "63,64" gives two items;
// "63," fails at the check after the comma and ",63" at the empty first item. A 65th item fails
// too.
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

// Exactly one of the four rotation bits must be set, with either reflection bit optional: 0x12 (a
// quarter turn, reflected in x) passes, 3 has two rotations and fails, and 0x40 lies outside the
// mask.
bool ValidRotation(uint16_t r) {
    const unsigned turn = r & 0x0Fu;
    return (r & ~0x3Fu) == 0 && (turn == 1 || turn == 2 || turn == 4 || turn == 8);
}

// Pixel sizes must fit the 16 bits that RandR's screen size request has for them. Millimetres may
// be 0.
bool ValidScreen(const ScreenSize& s) {
    return s.width > 0 && s.height > 0 && s.width <= 65535 && s.height <= 65535 && s.mmWidth >= 0 && s.mmHeight >= 0;
}

}  // namespace

// A new field here also needs a lookup in the parser and a change to its count of 11, or the
// parser refuses what this writes.
std::string ToText(const ModeSwitchRecord& r) {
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

std::optional<ModeSwitchRecord> ModeSwitchRecordFromText(std::string_view text) {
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
        // The name ends at the first space, so a value may hold spaces itself. A repeated name
        // makes emplace report false, and the record is refused rather than one value being
        // picked.
        if (!fields.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1))).second)
            return std::nullopt;
    }
    // The flag is still set when the text was empty. The exact count, together with the lookups of
    // the 11 names below, also rules out unknown fields.
    if (first || fields.size() != 11) return std::nullopt;

    auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = fields.find(name);
        if (it == fields.end()) return std::nullopt;
        // The view points into the map, which must therefore stay unchanged while the values are
        // in use.
        return std::string_view(it->second);
    };
    // Cuts at the first count - 1 spaces and leaves the rest in the last part. With a count of 3,
    // "70 1280 720 9" ends in "720 9", which ParseNumber then refuses, so surplus values do not
    // slip through.
    auto split = [](std::string_view s, size_t count) -> std::optional<std::vector<std::string_view>> {
        std::vector<std::string_view> parts;
        while (parts.size() + 1 < count) {
            const size_t space = s.find(' ');
            if (space == std::string_view::npos) return std::nullopt;
            parts.push_back(s.substr(0, space));
            s.remove_prefix(space + 1);
        }
        parts.push_back(s);
        return parts;
    };

    ModeSwitchRecord r;
    auto display = field("display");
    if (!display || display->empty() || display->size() > 255) return std::nullopt;
    r.display = std::string(*display);

    auto pid = field("pid") ? ParseNumber<int64_t>(*field("pid")) : std::nullopt;
    auto pidStart = field("pid-start") ? ParseNumber<uint64_t>(*field("pid-start")) : std::nullopt;
    auto crtc = field("crtc") ? ParseNumber<uint32_t>(*field("crtc")) : std::nullopt;
    auto mode = field("saved-mode") ? ParseNumber<uint32_t>(*field("saved-mode")) : std::nullopt;
    auto x = field("saved-x") ? ParseNumber<int32_t>(*field("saved-x")) : std::nullopt;
    auto y = field("saved-y") ? ParseNumber<int32_t>(*field("saved-y")) : std::nullopt;
    auto rotation = field("saved-rotation") ? ParseNumber<uint16_t>(*field("saved-rotation")) : std::nullopt;
    auto outputs = field("saved-outputs") ? ParseList(*field("saved-outputs")) : std::nullopt;
    auto screen = field("saved-screen") ? split(*field("saved-screen"), 4) : std::nullopt;
    auto switched = field("switched-mode") ? split(*field("switched-mode"), 3) : std::nullopt;
    // Id 0 is None in RandR, so a CRTC or mode of 0 names nothing to restore. A pid-start of 0 is
    // accepted, as it stands for an unknown start time, and positions may be negative.
    if (!pid || *pid <= 0 || !pidStart || !crtc || !*crtc || !mode || !*mode || !x || !y || !rotation ||
        !ValidRotation(*rotation) || !outputs || outputs->empty() || !screen || !switched)
        return std::nullopt;
    r.pid = *pid;
    r.pidStart = *pidStart;
    r.saved = {*crtc, *mode, *x, *y, *rotation, *outputs};

    auto sw = ParseNumber<int32_t>((*screen)[0]), sh = ParseNumber<int32_t>((*screen)[1]);
    auto smw = ParseNumber<int32_t>((*screen)[2]), smh = ParseNumber<int32_t>((*screen)[3]);
    if (!sw || !sh || !smw || !smh) return std::nullopt;
    r.savedScreen = {*sw, *sh, *smw, *smh};
    if (!ValidScreen(r.savedScreen)) return std::nullopt;

    auto swMode = ParseNumber<uint32_t>((*switched)[0]);
    auto swWidth = ParseNumber<int32_t>((*switched)[1]), swHeight = ParseNumber<int32_t>((*switched)[2]);
    if (!swMode || !*swMode || !swWidth || !swHeight || *swWidth <= 0 || *swHeight <= 0) return std::nullopt;
    r.switchedMode = *swMode;
    r.switchedWidth = *swWidth;
    r.switchedHeight = *swHeight;
    return r;
}

uint64_t ProcessStartTime(int64_t pid) {
    // Plain reads: a process that ends while its file is read makes the read fail, which a
    // stream would turn into an exception.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string stat(1024, '\0');
    const ssize_t got = read(fd, stat.data(), stat.size());
    close(fd);
    if (got <= 0) return 0;
    stat.resize(size_t(got));
    // The command name is in parentheses and may hold anything: the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, so the first value extracted is field 3, the
    // process state.
    std::istringstream fields(stat.substr(close + 2));
    std::string value;
    // Counts on from field 3 to field 22, the start time in clock ticks. If the text ends earlier,
    // the loop stops and the result is 0, for unknown.
    for (int field = 3; field <= 22 && (fields >> value); ++field) {
        if (field == 22) return ParseNumber<uint64_t>(value).value_or(0);
    }
    return 0;
}

}  // namespace selbrin
