// The XRandR display service against a real X server (the private Xvfb of the test run, and a
// 16-bit one of our own): the switch, its undoing, and the guard and record that undo it when
// the switching process dies.
#include <gtest/gtest.h>  // before Xlib: its None macro breaks the test headers

#include <QApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DisplayModeGuard.h"
#include "platform/DisplayModeRecord.h"
#include "platform/DisplayModeRecordFile.h"
#include "platform/XrandrConnection.h"
#include "platform/XrandrDisplayService.h"

// Both kinds of spawn below hand this environment on, so a child sees DISPLAY and WAYLAND_DISPLAY
// as setenv last left them in this process.
extern char** environ;

namespace selbrin {
namespace {

using namespace std::chrono_literals;

// SwitchedChild passes this as the first argument, followed by width and height, and main looks
// for it there. The two must agree on that order and on an argc of 4.
constexpr const char* kChildArgument = "--switch-and-wait";

}  // namespace

// This stands outside the unnamed namespace because gtest finds printers by argument-dependent
// lookup, which does not search an unnamed namespace nested in the type's own.
std::ostream& operator<<(std::ostream& out, const ScreenSize& s) {
    return out << s.width << "x" << s.height << " (" << s.mmWidth << "x" << s.mmHeight << " mm)";
}

namespace {

// One monitor's state: its mode by name, where it sits, how it turns, what it drives.
struct Monitor {
    std::string modeName;
    int32_t x = 0, y = 0;
    uint16_t rotation = 0;
    std::vector<uint32_t> outputs;
    // The comparison takes in the order of the outputs too, so a monitor that came back with the
    // same outputs in another order would count as changed.
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Every lit monitor and the screen, as a fresh client sees them.
struct Snapshot {
    // These are in the order in which the server lists its CRTCs, with dark ones left out. The
    // two-monitor test relies on this order when it picks monitors by index.
    std::vector<Monitor> monitors;
    ScreenSize screen;
    // The mode of the first monitor.
    std::string modeName() const { return monitors.empty() ? "" : monitors[0].modeName; }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
        for (const Monitor& m : s.monitors)
            out << m.modeName << "+" << m.x << "+" << m.y << " rot " << m.rotation << "; ";
        return out << "screen " << s.screen;
    }
};

// A client of the X server for setting up and looking, independent of the code under test.
class XClient {
public:
    // A null name makes Xlib read DISPLAY at this moment, so an override has to be in place before
    // the object is built. The connection may come out null; the other methods use it unchecked,
    // which is why tests assert d() first.
    XClient() : d_(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (d_) XCloseDisplay(d_);
    }
    Display* d() const { return d_; }
    Window root() const { return DefaultRootWindow(d_); }

    // The caller owns the result and frees it with XRRFreeScreenResources. The Current variant
    // returns what the server already knows and does not poll the outputs again.
    XRRScreenResources* Resources() const { return XRRGetScreenResourcesCurrent(d_, root()); }

    RRCrtc Crtc() const {
        XRRScreenResources* res = Resources();
        const RRCrtc crtc = res->ncrtc ? res->crtcs[0] : None;
        XRRFreeScreenResources(res);
        return crtc;
    }
    RROutput Output() const {
        XRRScreenResources* res = Resources();
        const RROutput output = res->noutput ? res->outputs[0] : None;
        XRRFreeScreenResources(res);
        return output;
    }

    // Returns None if no mode has this name. The id belongs to one server, so it is looked up by
    // name each time and not kept.
    RRMode ModeNamed(const std::string& name) const {
        XRRScreenResources* res = Resources();
        RRMode id = None;
        for (int i = 0; i < res->nmode; ++i)
            if (name == res->modes[i].name) id = res->modes[i].id;
        XRRFreeScreenResources(res);
        return id;
    }

    // Makes the mode known to the server (once) and offered by the output.
    void OfferMode(const char* name, unsigned long clock, unsigned w, unsigned hss, unsigned hse, unsigned ht,
                   unsigned h, unsigned vss, unsigned vse, unsigned vt, XRRModeFlags flags) {
        // Modes created here stay with the server after this client has gone, and RandR refuses a
        // second mode of the same name. A later test therefore finds the mode and goes straight on
        // to the output check.
        RRMode id = ModeNamed(name);
        if (id == None) {
            XRRModeInfo* info = XRRAllocModeInfo(name, int(std::strlen(name)));
            info->width = w;
            info->hSyncStart = hss;
            info->hSyncEnd = hse;
            info->hTotal = ht;
            info->height = h;
            info->vSyncStart = vss;
            info->vSyncEnd = vse;
            info->vTotal = vt;
            // The clock is in Hz and sets the refresh rate together with the totals: 25175000 /
            // (800 * 525) gives about 59.9 Hz for the 640x480 mode of the fixture.
            info->dotClock = clock;
            info->modeFlags = flags;
            id = XRRCreateMode(d_, root(), info);
            XRRFreeModeInfo(info);
        }
        // Being known to the server and being offered by the output are separate. After
        // WithdrawMode the mode still exists but is off the output, and this step puts it back for
        // the next test.
        if (!OutputOffers(id)) XRRAddOutputMode(d_, Output(), id);
        XSync(d_, False);
    }

    bool OutputOffers(RRMode id) const {
        XRRScreenResources* res = Resources();
        XRROutputInfo* o = XRRGetOutputInfo(d_, res, Output());
        const bool offered = std::find(o->modes, o->modes + o->nmode, id) != o->modes + o->nmode;
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(res);
        return offered;
    }

    // Takes the mode off the first output only and leaves it known to the server. The check
    // beforehand makes a call for a missing or already withdrawn mode do nothing.
    void WithdrawMode(const char* name) {
        const RRMode id = ModeNamed(name);
        if (id != None && OutputOffers(id)) XRRDeleteOutputMode(d_, Output(), id);
        XSync(d_, False);
    }

    // What a user's own tool would do: the CRTC to a mode, the screen to a size.
    void SetCrtc(const std::string& modeName, std::optional<ScreenSize> screen = std::nullopt) {
        XRRScreenResources* res = Resources();
        RROutput output = Output();
        const RRCrtc crtc = Crtc();
        // With the server grabbed, other clients cannot see or disturb the moment in which the
        // CRTC is dark.
        XGrabServer(d_);
        // The CRTC goes dark before the resize because the server rejects a screen size that does
        // not contain each active CRTC. It is lit again only after the resize, when the new mode
        // is sure to have its final screen around it.
        XRRSetCrtcConfig(d_, res, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        if (screen) XRRSetScreenSize(d_, root(), screen->width, screen->height, screen->mmWidth, screen->mmHeight);
        XRRSetCrtcConfig(d_, res, crtc, CurrentTime, 0, 0, ModeNamed(modeName), RR_Rotate_0, &output, 1);
        XUngrabServer(d_);
        // Waits until the server has carried everything out, so that a Look on another connection
        // straight afterwards sees the new state.
        XSync(d_, False);
        XRRFreeScreenResources(res);
    }

    // The window is created but never mapped, as the tests need only its id and geometry. The sync
    // makes the id known to the server before another connection uses it. The window goes when
    // this client's connection closes, so the client must outlive its use.
    Window MakeWindow(int x, int y, unsigned w, unsigned h) {
        const Window win = XCreateSimpleWindow(d_, root(), x, y, w, h, 0, 0, 0);
        XSync(d_, False);
        return win;
    }

private:
    Display* d_;
};

// Walks the CRTCs, skips those without a mode, and turns each mode id into its name by searching
// the server's mode list. Names make snapshots readable and comparable with the literals in the
// tests. The screen size comes from the values Xlib stored when this connection was opened.
Snapshot Look() {
    XClient fresh;  // a new connection: no cached screen size
    Snapshot s;
    XRRScreenResources* res = fresh.Resources();
    for (int c = 0; c < res->ncrtc; ++c) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(fresh.d(), res, res->crtcs[c]);
        if (info->mode != None) {
            Monitor m;
            for (int i = 0; i < res->nmode; ++i)
                if (res->modes[i].id == info->mode) m.modeName = res->modes[i].name;
            m.x = info->x;
            m.y = info->y;
            m.rotation = info->rotation;
            for (int i = 0; i < info->noutput; ++i) m.outputs.push_back(uint32_t(info->outputs[i]));
            s.monitors.push_back(m);
        }
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(res);
    const int screen = DefaultScreen(fresh.d());
    s.screen = {DisplayWidth(fresh.d(), screen), DisplayHeight(fresh.d(), screen), DisplayWidthMM(fresh.d(), screen),
                DisplayHeightMM(fresh.d(), screen)};
    return s;
}

// Polls about every 10 ms and returns as soon as the condition holds. The last check after the
// deadline catches a condition that came true during the final sleep, and means that even a limit
// of zero tests it once.
template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A process's /proc/<pid>/stat line; empty once it is gone (also while it goes).
std::string StatOf(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    // The process can vanish between open and read. The read then fails, and the caller gets the
    // same empty string as for a missing file.
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

// A zombie counts as gone. A guard whose parent was killed is handed to another process, and how
// soon that one reaps it must not decide the test.
bool ProcessGone(pid_t pid) {
    const std::string text = StatOf(pid);
    if (text.empty()) return true;
    // The program name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one is taken. In "42 (a) b) S 7" the state is two characters after
    // it.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Finds the children by reading the parent id of each process in /proc. Zombies are left out, so a
// guard that has ended but is not yet reaped does not count as running.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        // Entries such as "self" or "meminfo" turn into 0 in atoi and are skipped here.
        if (pid <= 0) continue;
        const std::string text = StatOf(pid);
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (test) S 7 ..." the stream starts at "S 7", which gives the state S and the
        // parent 7.
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && state != "Z") children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// Lists names, not paths, so a caller that wants to delete a file has to put the directory in
// front again. The 21 is the length of the prefix including its final dot. An unset variable or a
// directory that cannot be opened gives an empty list.
std::vector<std::string> RecordFiles() {
    std::vector<std::string> names;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir) return names;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "selbrin-display-mode.", 21) == 0) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Another process of this test binary that switches the mode and then waits to be killed.
class SwitchedChild {
public:
    // Starts the child with its standard output on a pipe and returns once the child has reported
    // a line or closed the pipe. When switched() is true, the mode has therefore already changed
    // and a test can look at it without waiting.
    SwitchedChild(int width, int height) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the new program. The copy made onto standard
        // output does not carry the flag and so stays open there.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string self = "/proc/self/exe", flag = kChildArgument, w = std::to_string(width),
                    h = std::to_string(height);
        char* args[] = {self.data(), flag.data(), w.data(), h.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, self.c_str(), &actions, nullptr, args, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its own write end. Otherwise a child that died without a word
        // would never produce end of file, and the read below would block for good.
        close(out[1]);
        char line[64] = {};
        size_t got = 0;
        // Reads up to the newline and not to end of file, because a child that has switched stays
        // alive and keeps its end of the pipe open.
        while (got < sizeof line - 1) {
            const ssize_t n = read(out[0], line + got, 1);
            if (n <= 0 || line[got] == '\n') break;
            ++got;
        }
        close(out[0]);
        switched_ = std::string(line, got) == "switched";
    }
    ~SwitchedChild() {
        if (pid_ > 0) Kill();
    }
    bool switched() const { return switched_; }
    pid_t pid() const { return pid_; }
    // SIGKILL cannot be caught, so the child gets no chance to put the mode back itself. The wait
    // reaps it, and resetting the pid keeps the destructor from signalling a number that may by
    // then belong to another process.
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool switched_ = false;
};

// The body of the child process. Its window lies at the origin, so with two monitors side by side
// it is the left one that switches. The service is never released here: it stays alive in the
// endless wait until the parent kills the process.
int SwitchAndWait(int width, int height) {
    XClient client;
    const Window window = client.MakeWindow(0, 0, unsigned(width), unsigned(height));
    XrandrDisplayServiceFactory factory;
    auto service = factory.Create();
    if (!service || !service->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE) ||
        !service->SetDisplayMode(width, height, 24)) {
        std::cout << "failed" << std::endl;
        return 1;
    }
    // The flush in endl matters: output to a pipe is buffered and this process never exits
    // normally, so without it the parent would wait for the line in vain.
    std::cout << "switched" << std::endl;
    for (;;) pause();
}

// About 96 dots per inch in both directions. The expected millimetres in the tests follow from
// these four numbers.
constexpr ScreenSize kStartScreen{1280, 1024, 338, 270};

class XrandrModeTest : public ::testing::Test {
protected:
    // The server is shared by the tests of this fixture, and some of them leave another mode
    // behind on purpose. Each test therefore sets the start state anew and then records it in
    // before_, the snapshot that restored states are compared with.
    void SetUp() override {
        ASSERT_NE(x_.d(), nullptr) << "no X display";
        x_.OfferMode("640x480", 25175000, 640, 656, 752, 800, 480, 490, 492, 525, RR_HSyncNegative | RR_VSyncNegative);
        x_.OfferMode("320x240", 12590000, 320, 328, 376, 400, 240, 245, 246, 262, 0);
        x_.SetCrtc("1280x1024", kStartScreen);
        before_ = Look();
        ASSERT_EQ(before_.modeName(), "1280x1024");
        ASSERT_EQ(before_.screen, kStartScreen);
        window_ = x_.MakeWindow(0, 0, 640, 480);
    }
    // The record must already be gone when a test ends, while a guard is given a second to exit by
    // itself. Any record left over is deleted after it has been reported, so that one failing test
    // does not make the following ones fail too.
    void TearDown() override {
        EXPECT_TRUE(RecordFiles().empty()) << "a record outlived its switch";
        EXPECT_TRUE(Within(1s, [] { return ChildrenOf(getpid()).empty(); })) << "a guard outlived its switch";
        for (const std::string& name : RecordFiles())
            unlink((std::string(getenv("XDG_RUNTIME_DIR")) + "/" + name).c_str());
    }

    // Gives a service that is ready for SetDisplayMode. The factory is a temporary, so the service
    // has to go on working after the factory is destroyed.
    std::unique_ptr<DisplayService> Exclusive() {
        auto service = XrandrDisplayServiceFactory().Create();
        EXPECT_TRUE(service);
        if (service) {
            EXPECT_TRUE(service->SetCooperativeLevel(window_, 0x13));
        }
        return service;
    }

    XClient x_;
    Snapshot before_;
    Window window_ = 0;
};

TEST_F(XrandrModeTest, SwitchesTheMonitorAndPutsBackExactlyWhatWasThere) {
    struct Case {
        int32_t width, height;
        const char* mode;
        ScreenSize screen;  // same dots per inch as before
    };
    // The millimetres shrink with the pixels and are rounded: 640 * 338 / 1280 = 169 and 480 * 270
    // / 1024 = 126.6, so 127. For the small mode 84.5 becomes 85 and 63.3 becomes 63.
    for (const Case& c :
         {Case{640, 480, "640x480", {640, 480, 169, 127}}, Case{320, 240, "320x240", {320, 240, 85, 63}}}) {
        SCOPED_TRACE(c.mode);
        auto service = Exclusive();
        ASSERT_TRUE(service->SetDisplayMode(c.width, c.height, 24));
        // Neither a change of the cooperative level nor the flip may end the switch, so the
        // snapshot is taken after both.
        EXPECT_TRUE(service->SetCooperativeLevel(window_, 0x08));
        EXPECT_TRUE(service->FlipToGDISurface());
        Snapshot now = Look();
        EXPECT_EQ(now.modeName(), c.mode);
        EXPECT_EQ(now.screen, c.screen);
        EXPECT_EQ(RecordFiles().size(), 1u);
        EXPECT_EQ(ChildrenOf(getpid()).size(), 1u) << "one guard while switched";
        service->Release();
        // There is no waiting here: the mode must be back by the time Release returns. Only the
        // guard's own exit may take a little longer.
        EXPECT_EQ(Look(), before_);
        EXPECT_TRUE(Within(1s, [] { return ChildrenOf(getpid()).empty(); })) << "the guard ends after a release";
    }
}

TEST_F(XrandrModeTest, ReleasingTheObjectWithoutReleaseStillPutsTheModeBack) {
    {
        auto service = Exclusive();
        ASSERT_TRUE(service->SetDisplayMode(640, 480, 32));
        EXPECT_EQ(Look().modeName(), "640x480");
    }
    EXPECT_EQ(Look(), before_);
}

// Covers two kinds of missing mode: 320x240 is still known to the server but withdrawn from the
// output, and 800x600 is not among the modes the fixture sets up. The release after a failed
// switch must not change anything either.
TEST_F(XrandrModeTest, AModeTheMonitorDoesNotOfferFailsAndChangesNothing) {
    x_.WithdrawMode("320x240");
    auto service = Exclusive();
    EXPECT_FALSE(service->SetDisplayMode(320, 240, 24));
    EXPECT_FALSE(service->SetDisplayMode(800, 600, 24));
    EXPECT_EQ(Look(), before_);
    service->Release();
    EXPECT_EQ(Look(), before_);
}

TEST_F(XrandrModeTest, TheScreenSizeIsReadFreshAtTheSwitch) {
    auto service = Exclusive();  // its connection has seen the screen at 338 x 270 mm
    const ScreenSize changed{1280, 1024, 406, 325};
    x_.SetCrtc("1280x1024", changed);
    ASSERT_TRUE(service->SetDisplayMode(640, 480, 24));
    // Worked out from the new size: 640 * 406 / 1280 = 203 and 480 * 325 / 1024 = 152.3, so 152.
    // The size seen when the service connected would have given 169 x 127.
    EXPECT_EQ(Look().screen, (ScreenSize{640, 480, 203, 152}));
    service->Release();
    EXPECT_EQ(Look().screen, changed);
}

TEST_F(XrandrModeTest, AChangeTheUserMadeMeanwhileIsNotUndone) {
    auto service = Exclusive();
    ASSERT_TRUE(service->SetDisplayMode(640, 480, 24));
    // No screen size is given, so the screen stays at 640x480 as the service left it. The CRTC's
    // mode alone has to tell the service that somebody else has been at work.
    x_.SetCrtc("320x240");
    const Snapshot users = Look();
    service->Release();
    EXPECT_EQ(Look(), users);
}

TEST_F(XrandrModeTest, WithoutADisplayOrAnXWindowThereIsNoService) {
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is changed.
    const std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    EXPECT_EQ(XrandrDisplayServiceFactory().Create(), nullptr);
    setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(XrandrDisplayServiceFactory().Create(), nullptr);
    // The real display has to be back before the next factory call, so that its null result can
    // only come from the false argument, and before Look opens its connection.
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(XrandrDisplayServiceFactory(false).Create(), nullptr) << "the toolkit's windows are not X windows";
    auto service = XrandrDisplayServiceFactory().Create();
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->SetCooperativeLevel(0x7ffffff, 0x13)) << "no such window";
    // The level was refused just before, so the service holds no window and cannot tell which
    // monitor is meant.
    EXPECT_FALSE(service->SetDisplayMode(640, 480, 24)) << "no window given";
    EXPECT_EQ(Look(), before_);
}

TEST_F(XrandrModeTest, DepthsOfATrueColourScreen) {
    // Xvfb's 24-bit screen keeps its pixels in 32 bits, as every current driver does.
    std::unique_ptr<XrandrConnection> connection;
    ASSERT_TRUE(XrandrConnection::Open(nullptr, &connection));
    EXPECT_TRUE(connection->OffersBitsPerPixel(24));
    EXPECT_TRUE(connection->OffersBitsPerPixel(32));
    EXPECT_FALSE(connection->OffersBitsPerPixel(16));
    EXPECT_FALSE(connection->OffersBitsPerPixel(8));
}

TEST_F(XrandrModeTest, TheGuardPutsTheModeBackWhenTheProgramIsKilled) {
    SwitchedChild child(640, 480);
    ASSERT_TRUE(child.switched());
    EXPECT_EQ(Look().modeName(), "640x480");
    ASSERT_EQ(ChildrenOf(child.pid()).size(), 1u);
    // The guard's pid has to be taken while its parent lives. Once the child is killed the guard
    // gets another parent, and ChildrenOf would no longer find it.
    const pid_t guard = ChildrenOf(child.pid())[0];
    // The start-up restore leaves a running program's switch alone.
    EXPECT_EQ(RestoreDisplayModesLeftBehind(), 0);
    EXPECT_EQ(Look().modeName(), "640x480");

    child.Kill();
    EXPECT_TRUE(Within(1s, [&] { return Look() == before_; })) << Look();
    EXPECT_TRUE(Within(1s, [&] { return ProcessGone(guard); })) << "the guard stayed after restoring";
    EXPECT_TRUE(Within(1s, [] { return RecordFiles().empty(); }));
}

TEST_F(XrandrModeTest, TheGuardLeavesAUserChangeAlone) {
    SwitchedChild child(320, 240);
    ASSERT_TRUE(child.switched());
    const pid_t guard = ChildrenOf(child.pid()).at(0);
    // Mode and physical size both differ from the switched state and from the start state, so the
    // final comparison would show an undo in either of them. The guard still has to exit and
    // remove the record, although it restores nothing.
    x_.SetCrtc("640x480", ScreenSize{640, 480, 100, 80});
    const Snapshot users = Look();
    child.Kill();
    EXPECT_TRUE(Within(1s, [&] { return ProcessGone(guard); }));
    EXPECT_EQ(Look(), users);
    EXPECT_TRUE(Within(1s, [] { return RecordFiles().empty(); }));
}

TEST_F(XrandrModeTest, TheNextStartPutsTheModeBackWhenProgramAndGuardDiedTogether) {
    SwitchedChild child(640, 480);
    ASSERT_TRUE(child.switched());
    const pid_t guard = ChildrenOf(child.pid()).at(0);
    // The guard has to die first. If the program went first, the guard would put the mode back and
    // nothing would be left for the next start to do.
    kill(guard, SIGKILL);
    ASSERT_TRUE(Within(1s, [&] { return ProcessGone(guard); }));
    child.Kill();
    // Gives any process that might still restore the mode the time to do so, since the absence of
    // a change cannot be waited for with Within.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Look().modeName(), "640x480") << "nobody was left to put it back";
    ASSERT_EQ(RecordFiles().size(), 1u);

    // The result counts the modes put back. The record is deleted along with it, which is why the
    // second call finds nothing and returns 0.
    EXPECT_EQ(RestoreDisplayModesLeftBehind(), 1);
    EXPECT_EQ(Look(), before_);
    EXPECT_TRUE(RecordFiles().empty());
    EXPECT_EQ(RestoreDisplayModesLeftBehind(), 0) << "restoring twice is harmless";
    EXPECT_EQ(Look(), before_);
}

// A result of 2 means that the flag was recognised but the remaining arguments were unusable. In
// the second call the flag stands only in the program name's place, which is no request, so the
// empty result lets main carry on as usual.
TEST_F(XrandrModeTest, AGuardStartedByHandDoesNothing) {
    std::string flag = kDisplayModeGuardArgument, text = "x", path = "";
    char* args[] = {flag.data(), flag.data(), text.data(), path.data(), nullptr};
    EXPECT_EQ(RunDisplayModeGuardIfRequested(4, args), 2);
    char* plain[] = {flag.data(), text.data(), nullptr};
    EXPECT_EQ(RunDisplayModeGuardIfRequested(2, plain), std::nullopt);
}

TEST(DisplayModeRecord, ReadsBackWhatItWroteAndNothingMalformed) {
    DisplayModeRecord r;
    r.display = ":7";
    r.pid = 4242;
    r.pidStart = 123456789;
    r.saved = {63, 58, 1920, 0, 2, {65, 66}};
    r.savedScreen = {3840, 1080, 1016, 286};
    r.switchedMode = 1300;
    r.switchedWidth = 640;
    r.switchedHeight = 480;
    const std::string text = ToText(r);
    EXPECT_EQ(DisplayModeRecordFromText(text), r);

    // Changes the first occurrence in the good text. If the writer's wording changes and the piece
    // is no longer found, replace throws, so a case cannot quietly end up testing the unchanged
    // text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    for (const std::string& bad : {
             text.substr(0, text.size() - 1),                               // cut off mid-line
             text.substr(0, text.size() / 2),                               // cut off
             replaced("selbrin-display-mode 1", "selbrin-display-mode 2"),  // unknown version
             replaced("pid 4242", "pid -1"),
             replaced("crtc 63", "crtc 63x"),
             replaced("saved-rotation 2", "saved-rotation 3"),  // two turns at once
             replaced("saved-outputs 65,66", "saved-outputs 65,"),
             replaced("saved-outputs 65,66", "saved-outputs "),
             replaced("saved-screen 3840 1080 1016 286", "saved-screen 3840 0 1016 286"),
             replaced("switched-mode 1300 640 480", "switched-mode 1300 640"),
             replaced("display :7\n", ""),  // a field missing
             text + "extra 1\n",            // a field too many
             text + "pid 1\n",              // a field twice
             std::string(5000, 'x'),
         }) {
        EXPECT_EQ(DisplayModeRecordFromText(bad), std::nullopt) << bad;
    }
}

// An X server of the test's own, on a free display, gone with the object.
class PrivateServer {
public:
    // The server picks a free display itself and writes its number to descriptor 3 once it accepts
    // clients. Reading that number is thus also the wait for its start. If anything fails,
    // display() stays empty and the tests check for that.
    explicit PrivateServer(std::vector<std::string> command) {
        int fd[2];
        if (pipe2(fd, O_CLOEXEC) != 0) return;
        // The options go in right after the program name, ahead of the caller's own. Without
        // -noreset the server would start over whenever its last client leaves, and modes set up
        // by a short-lived tool would be lost.
        command.insert(command.begin() + 1, {"-displayfd", "3", "-noreset", "-nolisten", "tcp"});
        std::vector<char*> args;
        // The pointers are collected only after the insertion, because inserting may move the
        // strings and leave earlier pointers dangling.
        for (std::string& word : command) args.push_back(word.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // As in SwitchedChild, the parent's write end must go, so that a server that exits early
        // ends the read loop with end of file.
        close(fd[1]);
        char number[16] = {};
        size_t got = 0;
        while (got < sizeof number - 1 && read(fd[0], number + got, 1) == 1 && number[got] != '\n') ++got;
        close(fd[0]);
        // The server writes for example "99" and a newline, which becomes ":99".
        if (got) display_ = ":" + std::string(number, got);
    }
    ~PrivateServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// $DISPLAY names another server for a while.
class DisplayOverride {
public:
    // DISPLAY must be set beforehand, because the string is built straight from it. Declared after
    // the server it names, the override is undone before that server stops.
    explicit DisplayOverride(const std::string& display) : saved_(std::getenv("DISPLAY")) {
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayOverride() { setenv("DISPLAY", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(XrandrDepth, ASixteenBitScreenRefusesBothDepthsAndKeepsItsMode) {
    PrivateServer server({"Xvfb", "-screen", "0", "800x600x16"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    DisplayOverride use(server.display());
    {
        XClient x;
        ASSERT_NE(x.d(), nullptr);
        // The mode is offered so that the depth is the one thing left to refuse. The inner block
        // closes the client and the service before the server goes away.
        x.OfferMode("640x480", 25175000, 640, 656, 752, 800, 480, 490, 492, 525, 0);
        const Snapshot before = Look();
        auto service = XrandrDisplayServiceFactory().Create();
        ASSERT_TRUE(service);
        ASSERT_TRUE(service->SetCooperativeLevel(x.MakeWindow(0, 0, 640, 480), 0x13));
        EXPECT_FALSE(service->SetDisplayMode(640, 480, 32));
        EXPECT_FALSE(service->SetDisplayMode(640, 480, 24));
        EXPECT_EQ(Look(), before);
    }
}

// Xorg with the dummy video driver: real RandR 1.2 CRTCs, two monitors side by side.
std::string DummyConfig() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "xorg-dummy.conf").string();
}

// Returns the reason for skipping, or an empty string if root rights, server and driver are all
// there.
std::string XorgUnavailable() {
    if (geteuid() != 0) return "Xorg needs root here";
    if (access("/usr/lib/xorg/Xorg", X_OK) != 0) return "no Xorg (Debian xserver-xorg-core)";
    if (access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0)
        return "no dummy video driver (Debian xserver-xorg-video-dummy)";
    return {};
}

TEST(XorgDummy, OnlyTheMonitorThatShowsTheWindowChangesAndComesBackExactly) {
    if (const std::string why = XorgUnavailable(); !why.empty())
        GTEST_SKIP() << "Xorg with the dummy driver is not checked: " << why;
    char dir[] = "/tmp/selbrin-xorg.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Declared before the server's block, so the directory is removed after the server has stopped
    // writing its log there. Being a destructor, it also runs when an assertion or a skip leaves
    // the test early.
    struct RemoveAfterwards {
        const char* dir;
        ~RemoveAfterwards() { (void)std::system((std::string("rm -rf '") + dir + "'").c_str()); }
    } removeAfterwards{dir};
    const std::string config = std::string(dir) + "/xorg.conf";
    std::filesystem::copy_file(DummyConfig(), config);
    {
        PrivateServer server({"Xorg", "-config", config, "-logfile", std::string(dir) + "/xorg.log"});
        if (server.display().empty()) {
            std::ifstream log(std::string(dir) + "/xorg.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            GTEST_SKIP() << "Xorg with the dummy driver is not checked: it did not start here. Its log ends:\n"
                         << text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
        }
        DisplayOverride use(server.display());
        // Leaves DUMMY0 with 1280x960 at x = 0 and DUMMY1 with 1024x768 at x = 1280, on a screen
        // of 2304x960.
        ASSERT_EQ(std::system("xrandr --output DUMMY0 --mode 1280x960 && xrandr --addmode DUMMY1 1024x768 && "
                              "xrandr --addmode DUMMY1 640x480 && "
                              "xrandr --output DUMMY1 --mode 1024x768 --right-of DUMMY0"),
                  0);
        XClient x;
        ASSERT_NE(x.d(), nullptr);
        const Snapshot before = Look();
        ASSERT_EQ(before.monitors.size(), 2u) << before;

        struct Case {
            int windowX;
            int32_t width, height;
            std::vector<std::string> modes;  // of both monitors while switched
            ScreenSize screen;
        };
        const int mmWidth = before.screen.mmWidth, mmHeight = before.screen.mmHeight;
        auto dpi = [&](int w, int h) {
            return ScreenSize{w, h, int(std::lround(double(w) * mmWidth / before.screen.width)),
                              int(std::lround(double(h) * mmHeight / before.screen.height))};
        };
        // The screen becomes the box around both monitors. With the window at 1300 the right one
        // shrinks: 1280 + 640 = 1920 wide and 960 high. With the window at 0 or 100 the left one
        // shrinks while the right one stays at 1280: 1280 + 1024 = 2304 wide and 768 high.
        for (const Case& c : {Case{1300, 640, 480, {"1280x960", "640x480"}, dpi(1920, 960)},
                              Case{0, 640, 480, {"640x480", "1024x768"}, dpi(2304, 768)},
                              Case{100, 320, 240, {"320x240", "1024x768"}, dpi(2304, 768)}}) {
            SCOPED_TRACE(c.windowX);
            auto service = XrandrDisplayServiceFactory().Create();
            ASSERT_TRUE(service);
            ASSERT_TRUE(
                service->SetCooperativeLevel(x.MakeWindow(c.windowX, 20, unsigned(c.width), unsigned(c.height)), 0x13));
            const Result switched = service->SetDisplayMode(c.width, c.height, 32);
            ASSERT_TRUE(switched) << switched.message();
            const Snapshot now = Look();
            ASSERT_EQ(now.monitors.size(), 2u) << now;
            EXPECT_EQ(now.monitors[0].modeName, c.modes[0]) << now;
            EXPECT_EQ(now.monitors[1].modeName, c.modes[1]) << now;
            EXPECT_EQ(now.monitors[1].x, 1280) << "the other monitor stays where it was";
            EXPECT_EQ(now.screen, c.screen);
            service->Release();
            EXPECT_EQ(Look(), before);
        }

        {
            // A toolkit window moved while hidden: at its next show event the server still has it
            // at its old place, on the other monitor.
            std::string name = "test", flag = "-display", display = server.display();
            char* args[] = {name.data(), flag.data(), display.data(), nullptr};
            int argc = 3;
            QApplication app(argc, args);
            QWidget window;
            window.setWindowFlags(Qt::FramelessWindowHint);
            window.setGeometry(1300, 20, 640, 480);
            window.show();
            QCoreApplication::processEvents();
            window.hide();
            window.move(10, 20);
            QCoreApplication::processEvents();
            auto service = XrandrDisplayServiceFactory().Create();
            ASSERT_TRUE(service);
            ASSERT_TRUE(service->SetCooperativeLevel(window.winId(), 0x13));
            ASSERT_TRUE(service->SetDisplayMode(640, 480, 24));
            const Snapshot now = Look();
            // The window now belongs at x = 10, on the left monitor. Going by the old place at x =
            // 1300 would have switched the right one, and both of these checks would fail.
            EXPECT_EQ(now.monitors.at(0).modeName, "640x480") << now;
            EXPECT_EQ(now.monitors.at(1).modeName, "1024x768") << now;
            service->Release();
            EXPECT_EQ(Look(), before);
        }

        SwitchedChild child(640, 480);
        ASSERT_TRUE(child.switched());
        EXPECT_EQ(Look().modeName(), "640x480");
        child.Kill();
        EXPECT_TRUE(Within(1s, [&] { return Look() == before; })) << Look();
    }
}

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A Wayland compositor with nothing on its headless output, for XWayland to run under.
class HeadlessWeston {
public:
    // The process id in the socket name keeps test runs at the same time apart. The compositor
    // counts as ready when its socket appears in XDG_RUNTIME_DIR, which must be set; if it does
    // not appear within five seconds, ready() stays false and the test is skipped.
    HeadlessWeston() : socket_("selbrin-test-" + std::to_string(getpid())) {
        std::string prog = "weston", backend = "--backend=headless-backend.so", sock = "--socket=" + socket_,
                    width = "--width=1280", height = "--height=1024";
        char* args[] = {prog.data(), backend.data(), sock.data(), width.data(), height.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "weston", &actions, nullptr, args, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + socket_;
        ready_ = pid_ > 0 && Within(5s, [&] { return access(path.c_str(), F_OK) == 0; });
    }
    ~HeadlessWeston() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& socket() const { return socket_; }

private:
    std::string socket_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(XWayland, ThereIsNoServiceBecauseTheCompositorOwnsTheModes) {
    if (!OnPath("weston") || !OnPath("Xwayland"))
        GTEST_SKIP() << "XWayland is not checked: it needs weston and Xwayland (Debian weston, xwayland)";
    HeadlessWeston compositor;
    if (!compositor.ready()) GTEST_SKIP() << "XWayland is not checked: weston did not start here";
    // Xwayland finds its compositor through this variable. It is needed only while the server
    // starts, and PrivateServer returns after that, so it can be removed at once and does not
    // reach anything started later.
    setenv("WAYLAND_DISPLAY", compositor.socket().c_str(), 1);
    PrivateServer xwayland({"Xwayland"});
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_FALSE(xwayland.display().empty()) << "Xwayland did not start";

    std::unique_ptr<XrandrConnection> connection;
    const Result opened = XrandrConnection::Open(xwayland.display().c_str(), &connection);
    EXPECT_FALSE(opened);
    EXPECT_EQ(connection, nullptr);
    // The message has to name XWayland, which tells this refusal from a plain failure to connect.
    // The factory below turns the same failure into a null service.
    EXPECT_NE(opened.message().find("XWayland"), std::string::npos) << opened.message();
    DisplayOverride use(xwayland.display());
    EXPECT_EQ(XrandrDisplayServiceFactory().Create(), nullptr);
}

}  // namespace
}  // namespace selbrin

// One binary plays three parts: the guard, the child that switches and waits, and the test run.
// The first two are settled before gtest sees the arguments. A value from the guard call is the
// exit code of a finished guard; no value means that no guard was asked for.
int main(int argc, char** argv) {
    if (auto guard = selbrin::RunDisplayModeGuardIfRequested(argc, argv)) return *guard;
    if (argc == 4 && std::strcmp(argv[1], selbrin::kChildArgument) == 0)
        return selbrin::SwitchAndWait(std::atoi(argv[2]), std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
