/*
 * Switches one CRTC to another mode and back, resizing the X screen to suit. PlanDisplayMode only
 * reads the server and fills a record of the present state and the chosen mode; ApplyDisplayMode
 * carries the plan out, and RestoreDisplayMode uses the same record to go back. Both changes run
 * through ChangeCrtc, which grabs the server and rolls back when a step is refused. Server replies
 * are held in owning pointers, and mode pointers point into the resources they were found in, so
 * those must outlive them.
 */
#include "platform/XrandrModeChange.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/XErrorTrap.h"

namespace selbrin {

namespace {

struct ResourcesDeleter {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct CrtcInfoDeleter {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
struct OutputInfoDeleter {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, CrtcInfoDeleter>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputInfoDeleter>;

// Right and bottom edges, exclusive, in screen pixels; 64 bits wide so that a position plus a size
// cannot overflow.
struct Extent {
    int64_t right = 0;
    int64_t bottom = 0;
};

// Asks for the configuration the server already knows, without the slow probing of the monitors
// that XRRGetScreenResources may set off.
Resources CurrentResources(XrandrConnection& c) {
    return Resources(XRRGetScreenResourcesCurrent(c.display(), c.root()));
}

// Null when the CRTC vanished after the resources were listed. It sets its own trap, so no caller
// may hold one: XErrorTrap's constructor asserts that none is alive.
CrtcInfo ReadCrtcInfo(XrandrConnection& c, XRRScreenResources* res, RRCrtc crtc) {
    XErrorTrap trap(c.display());
    CrtcInfo info(XRRGetCrtcInfo(c.display(), res, crtc));
    if (trap.Failed()) return nullptr;
    return info;
}

bool Has(const XRRScreenResources* res, RRCrtc crtc) {
    return std::find(res->crtcs, res->crtcs + res->ncrtc, crtc) != res->crtcs + res->ncrtc;
}

// Null for an unknown id and for None, the mode of a CRTC that is off. The result belongs to res.
const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id) {
    for (int i = 0; i < res->nmode; ++i)
        if (res->modes[i].id == id) return &res->modes[i];
    return nullptr;
}

CrtcSetting SettingOf(RRCrtc crtc, const XRRCrtcInfo& info) {
    CrtcSetting s{static_cast<uint32_t>(crtc),
                  static_cast<uint32_t>(info.mode),
                  info.x,
                  info.y,
                  static_cast<uint16_t>(info.rotation),
                  {}};
    for (int i = 0; i < info.noutput; ++i) s.outputs.push_back(static_cast<uint32_t>(info.outputs[i]));
    return s;
}

// A quarter turn swaps the sides: a 1920x1080 mode at (1280, 0) turned by 90 degrees ends at 1280
// + 1080 = 2360 and 1920.
Extent ExtentOf(const CrtcSetting& s, const XRRModeInfo& mode) {
    const bool sideways = s.rotation & (RR_Rotate_90 | RR_Rotate_270);
    const int64_t w = sideways ? mode.height : mode.width;
    const int64_t h = sideways ? mode.width : mode.height;
    return {s.x + w, s.y + h};
}

// Pixel clock over pixels per frame, blanking included: 148500000 / (2200 * 1125) = 60 Hz. A mode
// without timings gives 0 instead of a division by zero.
double Refresh(const XRRModeInfo& m) {
    const double dots = double(m.hTotal) * double(m.vTotal);
    return dots > 0 ? double(m.dotClock) / dots : 0.0;
}

// The screen that holds every enabled CRTC, with `setting.crtc` shown as `setting` in `mode`;
// never smaller than `least` pixels. At the size of `like` it takes `like`'s millimetres; at any
// other size millimetres that keep `like`'s dots per inch.
Result ScreenHolding(XrandrConnection& c, XRRScreenResources* res, const CrtcSetting& setting, const XRRModeInfo& mode,
                     int32_t leastWidth, int32_t leastHeight, const ScreenSize& like, ScreenSize* screen) {
    Extent all = ExtentOf(setting, mode);
    for (int i = 0; i < res->ncrtc; ++i) {
        // Already counted above with its future size; its present one would keep the screen from
        // shrinking.
        if (res->crtcs[i] == setting.crtc) continue;
        CrtcInfo other = ReadCrtcInfo(c, res, res->crtcs[i]);
        if (!other || other->mode == None) continue;
        // Unlike a mode's size, the width and height of a CRTC already take its rotation into
        // account, so no swap is needed here.
        all.right = std::max<int64_t>(all.right, int64_t(other->x) + other->width);
        all.bottom = std::max<int64_t>(all.bottom, int64_t(other->y) + other->height);
    }
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    XRRGetScreenSizeRange(c.display(), c.root(), &minW, &minH, &maxW, &maxH);
    const int64_t width = std::max<int64_t>({all.right, leastWidth, minW});
    const int64_t height = std::max<int64_t>({all.bottom, leastHeight, minH});
    if (width > maxW || height > maxH) return Result::Failed("the screen cannot be that large");
    // At 1920 pixels over 508 mm, 1280 pixels become 1280 * 508 / 1920 = 339 mm.
    auto scale = [](int64_t pixels, int32_t mm, int32_t pixelsLike) {
        if (mm > 0 && pixelsLike > 0) return int32_t(std::lround(double(pixels) * mm / pixelsLike));
        return int32_t(std::lround(double(pixels) * 25.4 / 96.0));  // no physical size known: 96 dpi
    };
    *screen = width == like.width && height == like.height
                  ? like
                  : ScreenSize{int32_t(width), int32_t(height), scale(width, like.mmWidth, like.width),
                               scale(height, like.mmHeight, like.height)};
    return Result::Ok();
}

// The status tells of a refusal by RandR, while a protocol error arrives through the error
// handler, so callers have to look at both. The ids are copied because Xlib wants them as longs.
Status SetCrtc(XrandrConnection& c, XRRScreenResources* res, const CrtcSetting& s) {
    std::vector<RROutput> outputs(s.outputs.begin(), s.outputs.end());
    return XRRSetCrtcConfig(c.display(), res, s.crtc, CurrentTime, s.x, s.y, s.mode, s.rotation, outputs.data(),
                            int(outputs.size()));
}

// Mode None must come with an empty output list, or the server rejects the request.
Status DisableCrtc(XrandrConnection& c, XRRScreenResources* res, const CrtcSetting& s) {
    return XRRSetCrtcConfig(c.display(), res, s.crtc, CurrentTime, s.x, s.y, None, RR_Rotate_0, nullptr, 0);
}

// Takes one CRTC from `from` to `to` and the screen from `fromScreen` to `toScreen`, with no other
// client seeing the steps in between. Any refusal puts `from` back.
Result ChangeCrtc(XrandrConnection& c, XRRScreenResources* res, const CrtcSetting& from, const ScreenSize& fromScreen,
                  const CrtcSetting& to, const ScreenSize& toScreen) {
    Display* d = c.display();
    // From here to XUngrabServer other clients' requests wait, so failures are collected in a
    // string instead of returning early.
    XGrabServer(d);
    std::string failure;
    {
        XErrorTrap trap(d);
        // Keeps the first failure only. trap.Failed() waits for the server, so an error is put
        // down to the step that caused it.
        auto step = [&](bool ok, const char* what) {
            if (!failure.empty()) return;
            if (trap.Failed())
                failure = std::string(what) + ": " + trap.Description();
            else if (!ok)
                failure = std::string(what) + " was refused";
        };
        // The CRTC goes dark first: the screen may not shrink below a CRTC that still shows.
        step(DisableCrtc(c, res, from) == RRSetConfigSuccess, "turning the CRTC off");
        // Growing needs this place in the order as much as shrinking: the new mode is refused if
        // it reaches beyond the screen.
        if (failure.empty() && !(toScreen == fromScreen)) {
            XRRSetScreenSize(d, c.root(), toScreen.width, toScreen.height, toScreen.mmWidth, toScreen.mmHeight);
            // XRRSetScreenSize returns nothing, so only the trap can tell of a refusal.
            step(true, "setting the screen size");
        }
        if (failure.empty()) step(SetCrtc(c, res, to) == RRSetConfigSuccess, "setting the mode");
        if (!failure.empty()) {
            // The error is already in the failure text. The way back takes the same order, dark,
            // size, mode, and its own results are dropped: the caller hears of the first failure.
            trap.Clear();
            (void)DisableCrtc(c, res, from);
            if (!(toScreen == fromScreen))
                XRRSetScreenSize(d, c.root(), fromScreen.width, fromScreen.height, fromScreen.mmWidth,
                                 fromScreen.mmHeight);
            (void)SetCrtc(c, res, from);
            (void)trap.Failed();
        }
    }
    XUngrabServer(d);
    // Xlib buffers requests, so without this the ungrab could sit unsent and leave the other
    // clients waiting. It also brings in the change events that Refresh reads next.
    XSync(d, False);
    c.Refresh();
    return failure.empty() ? Result::Ok() : Result::Failed(failure);
}

}  // namespace

// Changes nothing on the server, and writes *planned only on success.
Result PlanDisplayMode(XrandrConnection& c, int32_t x, int32_t y, int32_t width, int32_t height,
                       PlannedDisplayMode* planned) {
    const ScreenSize screen = c.CurrentScreen();
    Resources res = CurrentResources(c);
    if (!res) return Result::Failed("the X server gave no screen resources");

    // The CRTC that shows the point; the first one listed where monitors overlap.
    RRCrtc crtc = None;
    CrtcInfo info;
    for (int i = 0; i < res->ncrtc && crtc == None; ++i) {
        CrtcInfo candidate = ReadCrtcInfo(c, res.get(), res->crtcs[i]);
        if (!candidate || candidate->mode == None || candidate->noutput == 0) continue;
        // The far edges are exclusive: a monitor at x 1920, 1280 wide, holds 1920 to 3199, and
        // 3200 belongs to its right neighbour.
        if (x >= candidate->x && y >= candidate->y && int64_t(x) < int64_t(candidate->x) + candidate->width &&
            int64_t(y) < int64_t(candidate->y) + candidate->height) {
            crtc = res->crtcs[i];
            info = std::move(candidate);
        }
    }
    if (crtc == None) return Result::Failed("no monitor shows the output window's position");
    const CrtcSetting saved = SettingOf(crtc, *info);
    // Null if the list lacks the current mode; the choice below then aims at 60 Hz.
    const XRRModeInfo* current = FindMode(res.get(), info->mode);

    // A mode of that size that every output on the CRTC offers; progressive scan first, then the
    // refresh rate nearest the current one.
    std::vector<OutputInfo> outputs;
    for (uint32_t output : saved.outputs) {
        XErrorTrap trap(c.display());
        OutputInfo o(XRRGetOutputInfo(c.display(), res.get(), output));
        if (trap.Failed() || !o) return Result::Failed("an output of the monitor went away");
        outputs.push_back(std::move(o));
    }
    // Outputs on one CRTC mirror each other and share its mode. The list is not empty here, since
    // CRTCs without outputs were passed over; an empty one would accept every mode.
    auto offeredByAll = [&](RRMode id) {
        return std::all_of(outputs.begin(), outputs.end(), [id](const OutputInfo& o) {
            return std::find(o->modes, o->modes + o->nmode, id) != o->modes + o->nmode;
        });
    };
    const XRRModeInfo* best = nullptr;
    // With 60 Hz showing, progressive 75 Hz beats progressive 85 Hz, and also beats interlaced 60
    // Hz. Equal candidates leave the earlier one in place.
    auto better = [&](const XRRModeInfo& a, const XRRModeInfo& b) {
        const bool aPlain = !(a.modeFlags & (RR_Interlace | RR_DoubleScan));
        const bool bPlain = !(b.modeFlags & (RR_Interlace | RR_DoubleScan));
        if (aPlain != bPlain) return aPlain;
        const double target = current ? Refresh(*current) : 60.0;
        return std::abs(Refresh(a) - target) < std::abs(Refresh(b) - target);
    };
    for (int i = 0; i < res->nmode; ++i) {
        const XRRModeInfo& m = res->modes[i];
        if (int64_t(m.width) != width || int64_t(m.height) != height || !offeredByAll(m.id)) continue;
        if (!best || better(m, *best)) best = &m;
    }
    if (!best) return Result::Failed("the monitor has no mode of that size");

    PlannedDisplayMode plan;
    plan.record.display = c.Name();
    plan.record.saved = saved;
    plan.record.savedScreen = screen;
    plan.record.switchedMode = static_cast<uint32_t>(best->id);
    plan.record.switchedWidth = width;
    plan.record.switchedHeight = height;
    // The same size is enough, even at another refresh rate, so a request for the size already
    // showing never blanks the monitor.
    plan.alreadyShown =
        best->id == info->mode || (current && current->width == best->width && current->height == best->height);
    plan.targetScreen = screen;
    if (!plan.alreadyShown) {
        // Shrink the screen to what the monitors show, so that nothing lies off every monitor.
        Result held = ScreenHolding(c, res.get(), plan.record.Switched(), *best, 1, 1, screen, &plan.targetScreen);
        if (!held) return held;
    }
    *planned = std::move(plan);
    return Result::Ok();
}

Result ApplyDisplayMode(XrandrConnection& c, const PlannedDisplayMode& plan) {
    if (plan.alreadyShown) return Result::Ok();
    // Read afresh, as the CRTC may have gone since the plan was made. The screen size passed on
    // below is fresh too, so a rollback returns to the size found now.
    Resources res = CurrentResources(c);
    if (!res || !Has(res.get(), plan.record.saved.crtc)) return Result::Failed("the monitor went away");
    return ChangeCrtc(c, res.get(), plan.record.saved, c.CurrentScreen(), plan.record.Switched(), plan.targetScreen);
}

Result RestoreDisplayMode(XrandrConnection& c, const DisplayModeRecord& record, RestoreOutcome* outcome) {
    RestoreOutcome ignored;
    RestoreOutcome& done = outcome ? *outcome : ignored;
    // Set first so that the early returns report it. It also stands when the call fails, so the
    // Result has to be checked before the outcome.
    done = RestoreOutcome::LeftAlone;
    const ScreenSize screen = c.CurrentScreen();
    Resources res = CurrentResources(c);
    if (!res) return Result::Failed("the X server gave no screen resources");
    // A CRTC that is gone has nothing left to undo, which counts as success.
    if (!Has(res.get(), record.saved.crtc)) return Result::Ok();
    CrtcInfo info = ReadCrtcInfo(c, res.get(), record.saved.crtc);
    if (!info) return Result::Ok();
    const XRRModeInfo* shown = FindMode(res.get(), info->mode);
    const CrtcSetting now = SettingOf(record.saved.crtc, *info);
    // The size is compared besides the setting, so a mode id that now names a mode of another size
    // does not pass for our switch. A CRTC that is off has no shown mode and is left alone.
    if (!(now == record.Switched()) || !shown || int32_t(shown->width) != record.switchedWidth ||
        int32_t(shown->height) != record.switchedHeight)
        return Result::Ok();

    const XRRModeInfo* savedMode = FindMode(res.get(), record.saved.mode);
    // Checked before the CRTC is turned off, so the monitor keeps the switched mode rather than
    // going dark.
    if (!savedMode) return Result::Failed("the monitor's previous mode no longer exists");
    // The screen as it was, unless a monitor added meanwhile needs more room.
    ScreenSize target;
    // The saved size is the lower limit: with 1920x1080 saved and a 1280 wide monitor since added
    // at x 1920, the screen becomes 3200 wide. If nothing needs more room, the saved millimetres
    // return unscaled.
    Result held = ScreenHolding(c, res.get(), record.saved, *savedMode, record.savedScreen.width,
                                record.savedScreen.height, record.savedScreen, &target);
    if (!held) return held;
    // Starts from the setting just read, so a refusal goes back to the switched mode.
    Result changed = ChangeCrtc(c, res.get(), now, screen, record.saved, target);
    if (changed) done = RestoreOutcome::Restored;
    return changed;
}

}  // namespace selbrin
