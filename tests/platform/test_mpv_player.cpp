// The libmpv player against real movies under a private X server: natural sizes, the errors a
// user reads, the notifications the playback controller relies on, and the picture on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MpvPlayer.h"
#include "platform/PlayerErrors.h"
#include "platform/QtVideoSurface.h"
#include "platform/support/PlayerTestSupport.h"

namespace selbrin {
namespace {

using test::BlackTestWindow;
using test::Fixture;
using test::MpvWindowSizes;
using test::Rect;
using test::Spin;
using test::SpinUntil;
using test::XDisplay;

namespace fs = std::filesystem;

// The screen as the user sees it, read back from the X server.
class Screenshot {
public:
    Screenshot(int x, int y, int width, int height) : x_(x), y_(y) {
        XSync(XDisplay(), False);
        image_ = XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
    }
    ~Screenshot() {
        if (image_) XDestroyImage(image_);
    }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    struct Rgb {
        int r, g, b;
    };
    // At screen coordinates.
    Rgb At(int x, int y) const {
        const unsigned long pixel = XGetPixel(image_, x - x_, y - y_);
        return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)};
    }

private:
    int x_, y_;
    XImage* image_ = nullptr;
};

bool Near(Screenshot::Rgb pixel, Screenshot::Rgb want, int tolerance) {
    return std::abs(pixel.r - want.r) <= tolerance && std::abs(pixel.g - want.g) <= tolerance &&
           std::abs(pixel.b - want.b) <= tolerance;
}

constexpr Screenshot::Rgb kRed{255, 0, 0};
constexpr Screenshot::Rgb kBlack{0, 0, 0};
constexpr int kTolerance = 6;  // pure red comes back on the screen as 254,0,0 from each red fixture

// Counts every pixel of the window that is not red inside `picture` or not black outside it.
int WrongPixels(const BlackTestWindow& output, const Rect& picture, std::string* first = nullptr) {
    const Rect& area = output.Area();
    Screenshot shot(area.x, area.y, area.width, area.height);
    int wrong = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const bool inside = picture.Contains(x, y);
            const Screenshot::Rgb pixel = shot.At(x, y);
            if (Near(pixel, inside ? kRed : kBlack, kTolerance)) continue;
            if (wrong++ == 0 && first) {
                char text[128];
                std::snprintf(text, sizeof text, "first wrong pixel at %d,%d (%s): %d,%d,%d", x, y,
                              inside ? "inside" : "outside", pixel.r, pixel.g, pixel.b);
                *first = text;
            }
        }
    }
    return wrong;
}

class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player_.OnNotify = [this](uint64_t ticket) { notes_.push_back(ticket); };
    }

    // Opens a movie the way the controller does: name first, then a waiting open.
    bool Open(const std::string& name) {
        player_.SetFileName(name);
        return player_.Open();
    }

    uint64_t PlayNotified() {
        player_.SetWait(false);
        player_.SetNotify(true);
        return player_.Play();
    }

    // Runs the event loop until `count` notifications have arrived.
    bool WaitForNotes(size_t count, int timeoutMs = 15000) {
        return SpinUntil([&] { return notes_.size() >= count; }, timeoutMs);
    }

    MpvPlayer player_;
    std::vector<uint64_t> notes_;
};

// --- opening ----------------------------------------------------------------------------

TEST_F(MpvPlayerTest, EachFixtureOpensAtItsNaturalSize) {
    BlackTestWindow output({0, 0, 640, 480}, {0, 0, 640, 480});
    player_.SetDisplay(output.Surface());
    const struct {
        const char* file;
        int width, height;
    } cases[] = {
        {"red-200x150.avi", 200, 150},
        {"red-200x150.mov", 200, 150},
        {"red-200x150.mpg", 200, 150},
        {"pattern-320x240.avi", 320, 240},
        {"pattern-320x240.mov", 320, 240},
        {"pattern-320x240.mpg", 320, 240},
        // Pixels narrower than square keep the stored height; wider ones widen the picture.
        {"red-720x480-4x3.mpg", 640, 480},
        {"red-704x480-4x3.mpg", 640, 480},
        {"red-352x240-4x3.avi", 320, 240},
        {"red-720x576-16x9.mpg", 1024, 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Open(Fixture(c.file))) << player_.ErrorText();
        const auto took = std::chrono::steady_clock::now() - started;
        std::printf("open %-22s %6.1f ms\n", c.file, std::chrono::duration<double, std::milli>(took).count());
        EXPECT_EQ(player_.ErrorCode(), 0);
        EXPECT_EQ(player_.ErrorText(), "");
        EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, c.width, c.height}));
        player_.Close();
        EXPECT_EQ(player_.NaturalRect(), std::nullopt);
    }
    EXPECT_TRUE(notes_.empty());
}

TEST_F(MpvPlayerTest, EachFileGetsTheDecoderThreadsOfItsPictureSize) {
    BlackTestWindow output({0, 0, 640, 480}, {0, 0, 640, 480});
    player_.SetDisplay(output.Surface());
    const struct {
        const char* file;
        int threads;
    } cases[] = {
        {"pattern-320x240.mpg", 1},
        {"red-720x576-16x9.mpg", 1},  // stored pixels count, not the wider display size
        {"red-1280x720.mpg", 2},
        {"pattern-320x240.avi", 1},  // the larger file before leaves nothing behind
        {"pattern-320x240.mov", 2},  // its size is known only once decoded: the default
        {"tone.mpg", 2},             // no picture: the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Open(Fixture(c.file))) << player_.ErrorText();
        EXPECT_EQ(player_.DecoderThreads(), c.threads);
        player_.Close();
    }
}

TEST_F(MpvPlayerTest, OpensWithoutAnyDisplaySet) {
    // The controller measures a movie before it has given the player a surface.
    ASSERT_TRUE(Open(Fixture("pattern-320x240.mov"))) << player_.ErrorText();
    EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 320, 240}));
}

TEST_F(MpvPlayerTest, SoundOnlyFileHasNoRectanglePlaysAndEndsWithOneNotification) {
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    player_.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(Fixture("tone.mpg"))) << player_.ErrorText();
    EXPECT_EQ(player_.NaturalRect(), std::nullopt);
    const uint64_t ticket = PlayNotified();
    EXPECT_NE(ticket, 0u);
    ASSERT_TRUE(WaitForNotes(1));
    Spin(300);
    EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
}

TEST_F(MpvPlayerTest, NamesThatAreNotMoviesAreRefusedWithWhatIsWrong) {
    const fs::path dir = fs::temp_directory_path() / ("selbrin-mpv-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A folder holding a movie: mpv would play what is inside, so a refusal shows mpv never saw it.
    const fs::path folder = dir / "movies.avi";
    fs::create_directories(folder);
    fs::copy_file(Fixture("red-200x150.avi"), folder / "red.avi", fs::copy_options::overwrite_existing);
    const fs::path text = dir / "notes.avi";
    std::ofstream(text) << "This is a plain text file, not a movie.\nSecond line.\n";
    const fs::path empty = dir / "empty.mpg";
    std::ofstream{empty};
    const fs::path pipe = dir / "pipe.mov";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    const struct {
        std::string name;
        PlayerError error;
        std::string text;
    } cases[] = {
        {(dir / "missing.avi").string(), PlayerError::FileMissing,
         "ファイル '" + (dir / "missing.avi").string() + "' が見つかりません。"},
        {folder.string(), PlayerError::IsDirectory,
         "'" + folder.string() + "' はフォルダーです。ムービーファイルを指定してください。"},
        {text.string(), PlayerError::NotAMovie, "ファイル '" + text.string() + "' はムービーとして再生できません。"},
        {empty.string(), PlayerError::NotAMovie, "ファイル '" + empty.string() + "' はムービーとして再生できません。"},
        {pipe.string(), PlayerError::NotRegularFile,
         "'" + pipe.string() + "' は通常のファイルではないため、ムービーとして再生できません。"},
        {"", PlayerError::NoFileName, "ムービーファイルが指定されていません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Open(c.name));
        EXPECT_EQ(player_.ErrorCode(), static_cast<int>(c.error));
        EXPECT_EQ(player_.ErrorText(), c.text);
        EXPECT_EQ(player_.NaturalRect(), std::nullopt);
    }
    // After all that the same player still opens a movie.
    EXPECT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    EXPECT_EQ(player_.ErrorCode(), 0);
    fs::remove_all(dir);
}

TEST_F(MpvPlayerTest, APlaylistNamedLikeAMovieIsRefusedAndNothingOfItPlays) {
    // mpv knows a playlist by its contents and would go on to play what it lists.
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    player_.SetDisplay(output.Surface());
    const fs::path list = fs::temp_directory_path() / ("selbrin-list-" + std::to_string(getpid()) + ".avi");
    std::ofstream(list) << "#EXTM3U\n" << Fixture("red-200x150.avi") << "\n";
    player_.SetDisplayRect({0, 0, 320, 240});  // so that a picture would show
    EXPECT_FALSE(Open(list.string()));
    EXPECT_EQ(player_.ErrorCode(), static_cast<int>(PlayerError::NotAMovie));
    EXPECT_EQ(player_.ErrorText(), "ファイル '" + list.string() + "' はムービーとして再生できません。");
    Spin(1000);
    std::string first;
    EXPECT_EQ(WrongPixels(output, {0, 0, 0, 0}, &first), 0) << first;
    fs::remove(list);
    // The player goes on as before.
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
}

TEST(MpvPlayerPreload, TheOpenAfterAPreloadGivesWhatAPlainOpenWould) {
    // A preload starts before the program's windows exist; whatever it found, the open that
    // follows answers as if there had been none.
    const fs::path dir = fs::temp_directory_path() / ("selbrin-preload-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path text = dir / "notes.avi";
    std::ofstream(text) << "This is a plain text file, not a movie.\n";
    const fs::path list = dir / "list.avi";
    std::ofstream(list) << "#EXTM3U\n" << Fixture("red-200x150.avi") << "\n";
    const std::string red = Fixture("red-200x150.avi");
    const std::string pattern = Fixture("pattern-320x240.mov");
    const struct {
        const char* what;
        std::string preloaded, opened;
        std::optional<DisplayRect> natural;  // nothing: the open fails
        PlayerError error;
    } cases[] = {
        {"the same movie", red, red, DisplayRect{0, 0, 200, 150}, PlayerError::NoError},
        {"another movie", red, pattern, DisplayRect{0, 0, 320, 240}, PlayerError::NoError},
        {"a sound-only file", Fixture("tone.mpg"), Fixture("tone.mpg"), std::nullopt, PlayerError::NoError},
        {"not a movie", text.string(), text.string(), std::nullopt, PlayerError::NotAMovie},
        {"a playlist", list.string(), list.string(), std::nullopt, PlayerError::NotAMovie},
        {"a missing file", (dir / "gone.avi").string(), (dir / "gone.avi").string(), std::nullopt,
         PlayerError::FileMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MpvPlayer player;
        std::vector<uint64_t> notes;
        player.OnNotify = [&](uint64_t ticket) { notes.push_back(ticket); };
        player.Preload(c.preloaded);
        EXPECT_EQ(player.ErrorCode(), 0);
        Spin(100);  // the windows being made meanwhile
        player.SetFileName(c.opened);
        const bool opened = player.Open();
        EXPECT_EQ(player.ErrorCode(), static_cast<int>(c.error)) << player.ErrorText();
        EXPECT_EQ(opened, c.error == PlayerError::NoError);
        if (c.error != PlayerError::NoError) {
            EXPECT_EQ(player.ErrorText(), PlayerErrorText(c.error, c.opened));
            continue;
        }
        EXPECT_EQ(player.NaturalRect(), c.natural);
        // Then on to the output window and to the end, as the controller goes.
        player.Close();
        BlackTestWindow output({0, 0, 640, 480}, {0, 0, 640, 480});
        player.SetDisplay(output.Surface());
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        if (c.natural) {
            player.SetDisplayRect({0, 0, 639, 479});
            if (c.opened == red) {
                EXPECT_TRUE(SpinUntil([&] { return WrongPixels(output, {0, 0, 639, 479}) == 0; }));
            }
        }
        player.SetNotify(true);
        const uint64_t ticket = player.Play();
        EXPECT_TRUE(SpinUntil([&] { return !notes.empty(); }, 15000));
        Spin(100);
        EXPECT_EQ(notes, std::vector<uint64_t>{ticket});
    }
    fs::remove_all(dir);
}

int CountEntries(const char* folder);

// Descriptors of this process open on path.
int DescriptorsOn(const std::string& path) {
    int count = 0;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", failed))
        if (fs::read_symlink(entry.path(), failed) == path) ++count;
    return count;
}

TEST(MpvPlayerPreload, APlayerGoneBeforeItsPreloadWasUsedLetsGoOfEverythingAtOnce) {
    // Cleanly: its destruction returns at once, mpv with every thread it started goes within a
    // moment, the movie is no longer open, and nothing of it runs afterwards (a late event or
    // notification would touch a player that is gone: the sanitizer build sees that).
    const std::string movie = Fixture("pattern-320x240.mpg");
    const int threads = CountEntries("/proc/self/task");
    for (const int waitMs : {0, 300}) {
        SCOPED_TRACE(waitMs);
        QElapsedTimer letGo;
        {
            MpvPlayer player;
            player.Preload(movie);
            Spin(waitMs);
            letGo.start();
        }
        EXPECT_LT(letGo.elapsed(), 1000) << "letting the player go took this long (ms)";
        EXPECT_TRUE(SpinUntil([&] { return MpvHandle::StillGoing() == 0; }, 5000)) << "mpv is still being destroyed";
        EXPECT_TRUE(SpinUntil([&] { return CountEntries("/proc/self/task") <= threads; }, 5000))
            << CountEntries("/proc/self/task") << " threads, " << threads << " before";
        EXPECT_EQ(DescriptorsOn(movie), 0) << "the movie is still open";
        Spin(100);
    }
}

TEST_F(MpvPlayerTest, UnreadableFileIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const fs::path file = fs::temp_directory_path() / ("selbrin-locked-" + std::to_string(getpid()) + ".avi");
    fs::copy_file(Fixture("red-200x150.avi"), file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(Open(file.string()));
    EXPECT_EQ(player_.ErrorText(), "ファイル '" + file.string() + "' を読み込めません。");
    fs::remove(file);
}

TEST_F(MpvPlayerTest, OddNamesAreOpenedAsTheFilesTheyName) {
    // Names mpv would otherwise read as an option, a protocol or a list of commands.
    const fs::path dir = fs::temp_directory_path() / ("selbrin-names-" + std::to_string(getpid()));
    fs::create_directories(dir / "http:");
    const std::string names[] = {"--start=1.avi", "a;b 'c' \"d\" ${e}.avi", "http:/x.avi", "日本語のムービー.avi"};
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);  // relative names too
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::copy_file(Fixture("red-200x150.avi"), dir / name, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(Open(name)) << player_.ErrorText();
        EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
    }
    player_.Close();
    fs::current_path(cwd);
    fs::remove_all(dir);
}

// --- files that name other files or addresses -------------------------------------------

// What a load does beyond its own file, seen from outside mpv: files opened in a folder (by any
// process), connections to a TCP listener on loopback, and a UDP socket bound to a chosen port.
class Witness {
public:
    explicit Witness(const fs::path& folder) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(inotify_, folder.c_str(), IN_OPEN);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        tcpPort_ = ntohs(address.sin_port);
        // A free UDP port: taken and given back at once.
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        address.sin_port = 0;
        bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        length = sizeof address;
        getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
        udpPort_ = ntohs(address.sin_port);
        close(udp);
        // A bound UDP socket shows only while it exists: looked for all the time.
        watcher_ = std::thread([this] {
            while (!stop_) {
                if (UdpPortBound()) udpSeen_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~Witness() {
        stop_ = true;
        watcher_.join();
        close(listener_);
        close(inotify_);
    }
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

    int TcpPort() const { return tcpPort_; }
    int UdpPort() const { return udpPort_; }

    // Forgets what came before.
    void Reset() {
        OpenedFiles();
        Connections();
        udpSeen_ = false;
    }
    std::set<std::string> OpenedFiles() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0) names.insert(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }
    int Connections() {
        int count = 0;
        for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) close(fd);
        return count;
    }
    bool UdpSocketSeen() const { return udpSeen_; }

private:
    bool UdpPortBound() const {
        for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the heading
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local;
                fields >> slot >> local;
                const auto colon = local.rfind(':');
                if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == udpPort_)
                    return true;
            }
        }
        return false;
    }

    int inotify_ = -1;
    int listener_ = -1;
    int tcpPort_ = 0;
    int udpPort_ = 0;
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> udpSeen_{false};
};

TEST_F(MpvPlayerTest, AMovieFilePlaysAsItselfAndOpensNoOtherFileOrAddress) {
    // Each file is what an attacker would hand over under a movie's name: formats of mpv and
    // FFmpeg that follow other files or addresses, names that read as protocols, and files that
    // lie beside a movie. None may open another file or reach the network; each is refused, or
    // plays as the one file it is.
    const fs::path dir = fs::temp_directory_path() / ("selbrin-hostile-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string decoy = (dir / "decoy.mpg").string();  // 320 x 240: shows if it is played
    fs::copy_file(Fixture("pattern-320x240.mpg"), decoy);
    Witness witness(dir);
    const std::string net = "http://127.0.0.1:" + std::to_string(witness.TcpPort());
    const std::string udp = std::to_string(witness.UdpPort());

    // Beside clip.mpg, everything mpv would pick up on its own.
    fs::copy_file(Fixture("red-200x150.mpg"), dir / "clip.mpg");
    std::ofstream(dir / "clip.srt") << "1\n00:00:00,000 --> 00:00:10,000\nXXXXXXXXXXXX\nXXXXXXXXXXXX\n";
    std::ofstream(dir / "clip.ass") << "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                                       "Format: Layer, Start, End, Style, Text\n"
                                       "Dialogue: 0,0:00:00.00,0:00:10.00,Default,XXXXXXXXXXXX\n";
    std::ofstream(dir / "clip.idx") << "# VobSub index file, v7 (do not modify this line!)\nsize: 200x150\n"
                                       "id: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n";
    fs::copy_file(decoy, dir / "clip.sub");
    fs::copy_file(Fixture("tone.mpg"), dir / "clip.mka");
    fs::copy_file(Fixture("tone.mpg"), dir / "clip.mp3");
    fs::copy_file(decoy, dir / "cover.jpg");
    fs::copy_file(decoy, dir / "clip.jpg");

    enum class Outcome { Refused, PlaysItself };
    const struct {
        std::string name;
        std::string contents;  // empty: the name is already in the folder
        Outcome outcome;
    } cases[] = {
        {"edl-net.mpg", "# mpv EDL v0\n" + net + "/c.mpg\n", Outcome::Refused},
        {"edl-local.mpg", "# mpv EDL v0\n" + decoy + "\n", Outcome::Refused},
        {"edl-nested.avi", "# mpv EDL v0\nedl://" + decoy + ",0,1;" + net + "/c.mpg\n", Outcome::Refused},
        {"list.avi", "#EXTM3U\n" + decoy + "\n" + net + "/c.mpg\n", Outcome::Refused},
        {"list.mov", "[playlist]\nFile1=" + decoy + "\nFile2=" + net + "/c.mpg\nNumberOfEntries=2\n", Outcome::Refused},
        {"concat.mpg", "ffconcat version 1.0\nfile '" + decoy + "'\nfile '" + net + "/c.mpg'\n", Outcome::Refused},
        {"hls.mpg",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n" + net +
             "/s.ts\n#EXTINF:2.0,\n" + decoy + "\n#EXT-X-ENDLIST\n",
         Outcome::Refused},
        {"dash.mov",
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
         "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
         "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet mimeType=\"video/mp4\">"
         "<Representation id=\"1\" bandwidth=\"1000\" width=\"320\" height=\"240\"><BaseURL>" +
             net + "/v.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n",
         Outcome::Refused},
        {"cue.mpg", "FILE \"" + decoy + "\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", Outcome::Refused},
        {"sdp.mpg", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " + udp + " RTP/AVP 32\n",
         Outcome::Refused},
        // FFmpeg's VobSub reader opens the .sub file of the same name.
        {"vobsub.mpg",
         "# VobSub index file, v7 (do not modify this line!)\nsize: 320x240\nid: en, index: 0\n"
         "timestamp: 00:00:00:000, filepos: 000000000\n",
         Outcome::Refused},
        {"concat:decoy.mpg|decoy.mpg", "", Outcome::PlaysItself},
        {"subfile,,start,0,end,0,,:decoy.mpg", "", Outcome::PlaysItself},
        {"clip.mpg", "", Outcome::PlaysItself},
    };
    fs::copy_file(decoy, dir / "vobsub.sub");
    for (const auto& c : cases) {
        if (c.contents.empty() && c.name != "clip.mpg") fs::copy_file(Fixture("red-200x150.mpg"), dir / c.name);
        if (!c.contents.empty()) std::ofstream(dir / c.name) << c.contents;
    }

    BlackTestWindow output({0, 0, 200, 150}, {0, 0, 200, 150});
    player_.SetDisplay(output.Surface());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        witness.Reset();
        const bool opened = Open(path);
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(player_.ErrorCode(), static_cast<int>(PlayerError::NotAMovie));
            EXPECT_EQ(player_.ErrorText(), "ファイル '" + path + "' はムービーとして再生できません。");
            Spin(300);  // for anything mpv might still start after the refusal
        } else {
            ASSERT_TRUE(opened) << player_.ErrorText();
            EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
            // Played to its end, only its own red picture on the screen: no subtitle over it.
            player_.SetDisplayRect({0, 0, 200, 150});
            notes_.clear();
            PlayNotified();
            Spin(500);
            std::string first;
            EXPECT_EQ(WrongPixels(output, {0, 0, 200, 150}, &first), 0) << first;
            EXPECT_TRUE(WaitForNotes(1));
            player_.Close();
        }
        std::set<std::string> others = witness.OpenedFiles();
        others.erase(c.name);
        EXPECT_EQ(others, std::set<std::string>{});
        EXPECT_EQ(witness.Connections(), 0);
        EXPECT_FALSE(witness.UdpSocketSeen());
    }
    fs::remove_all(dir);
}

// --- notifications ----------------------------------------------------------------------

TEST_F(MpvPlayerTest, NaturalEndNotifiesOnceWithThePlaysTicket) {
    BlackTestWindow output({0, 0, 200, 150}, {0, 0, 200, 150});
    player_.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    const uint64_t ticket = PlayNotified();
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(player_.ErrorCode(), 0);
    ASSERT_TRUE(WaitForNotes(1));
    Spin(300);
    EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
    // Closing the ended movie notifies nothing more.
    player_.Close();
    Spin(100);
    EXPECT_EQ(notes_.size(), 1u);
}

TEST_F(MpvPlayerTest, APictureDueToStayOnScreenIsNoStallAndAStopStillEndsIt) {
    // Its last frame is stamped 1000 s late: mpv shows the one before until then, without sound,
    // reading nothing, as a slideshow holds each of its pictures. Nothing due has failed to
    // come, so the play goes on past the limit that ends a frozen one.
    BlackTestWindow output({0, 0, 200, 150}, {0, 0, 200, 150});
    player_.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(Fixture("stuck-200x150.mov"))) << player_.ErrorText();
    player_.SetDisplayRect({0, 0, 200, 150});
    const uint64_t ticket = PlayNotified();
    Spin(11000);
    EXPECT_TRUE(notes_.empty()) << "a picture due to stay was taken for a stall";
    EXPECT_EQ(WrongPixels(output, {0, 0, 200, 150}), 0) << "the picture is no longer on screen";
    player_.Stop();
    ASSERT_TRUE(WaitForNotes(1));
    EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
    // The next movie plays to its own end as usual.
    player_.Close();
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    const uint64_t next = PlayNotified();
    ASSERT_TRUE(WaitForNotes(2));
    EXPECT_EQ(notes_, (std::vector<uint64_t>{ticket, next}));
}

TEST_F(MpvPlayerTest, StopOrCloseNotifiesTheCutShortPlayOnce) {
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    player_.SetDisplay(output.Surface());
    for (const bool useClose : {false, true}) {
        SCOPED_TRACE(useClose ? "close" : "stop");
        notes_.clear();
        ASSERT_TRUE(Open(Fixture("pattern-320x240.avi"))) << player_.ErrorText();
        const uint64_t ticket = PlayNotified();
        Spin(200);
        EXPECT_TRUE(notes_.empty());
        if (useClose) {
            player_.Close();
        } else {
            player_.Stop();
            player_.Close();
        }
        EXPECT_TRUE(notes_.empty()) << "a notification never runs inside a player command";
        ASSERT_TRUE(WaitForNotes(1));
        Spin(300);
        EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
    }
}

TEST_F(MpvPlayerTest, NewOpenDuringANotifiedPlayNotifiesTheOldTicketOnly) {
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    player_.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(Fixture("pattern-320x240.mpg"))) << player_.ErrorText();
    const uint64_t first = PlayNotified();
    Spin(200);
    ASSERT_TRUE(Open(Fixture("pattern-320x240.mov"))) << player_.ErrorText();
    EXPECT_TRUE(notes_.empty());
    ASSERT_TRUE(WaitForNotes(1));
    Spin(200);
    EXPECT_EQ(notes_, std::vector<uint64_t>{first});
    // The new movie plays and notifies with its own ticket.
    const uint64_t second = PlayNotified();
    EXPECT_NE(second, first);
    Spin(200);
    EXPECT_EQ(notes_.size(), 1u);
    player_.Stop();
    ASSERT_TRUE(WaitForNotes(2));
    EXPECT_EQ(notes_, (std::vector<uint64_t>{first, second}));
}

TEST_F(MpvPlayerTest, SwitchesAreUsedUpByTheNextCommand) {
    ASSERT_TRUE(Open(Fixture("tone.mpg"))) << player_.ErrorText();
    // A play without notify raises nothing, even when it ends.
    player_.SetNotify(true);
    player_.SetNotify(false);
    EXPECT_EQ(player_.Play(), 0u);
    // Wait and notify together: returns once the sound has ended, then notifies once.
    ASSERT_TRUE(Open(Fixture("tone.mpg"))) << player_.ErrorText();
    player_.SetWait(true);
    player_.SetNotify(true);
    const uint64_t ticket = player_.Play();
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(player_.Play(), 0u) << "the switches went with the first play";
    EXPECT_EQ(player_.ErrorCode(), static_cast<int>(PlayerError::NotOpen)) << "the movie had ended";
    ASSERT_TRUE(WaitForNotes(1));
    Spin(200);
    EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
}

TEST_F(MpvPlayerTest, PlayWithoutAMovieFailsAndStillNotifiesOnce) {
    const uint64_t ticket = PlayNotified();
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(player_.ErrorCode(), static_cast<int>(PlayerError::NotOpen));
    EXPECT_EQ(player_.ErrorText(), "ムービーが開かれていません。");
    ASSERT_TRUE(WaitForNotes(1));
    EXPECT_EQ(notes_, std::vector<uint64_t>{ticket});
    player_.Stop();
    player_.Close();  // nothing open: nothing happens
    EXPECT_EQ(player_.ErrorCode(), 0);
}

// --- the picture on screen --------------------------------------------------------------

TEST_F(MpvPlayerTest, PictureFillsTheDisplayRectangleExactly) {
    // As the controller places a 200 x 150 movie in a 640 x 480 window: the panel is the
    // 600 x 450 movie area at 20,15 and the picture one pixel narrower and lower. The first
    // movie and the one after a sound-only file open into a video window that is not mapped yet.
    BlackTestWindow output({0, 0, 640, 480}, {20, 15, 600, 450});
    player_.SetDisplay(output.Surface());
    for (const char* file : {"red-200x150.avi", "tone.mpg", "red-200x150.mov", "red-200x150.mpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Open(Fixture(file))) << player_.ErrorText();
        // Nothing shows before the picture is placed: not the new movie at its natural size, not
        // the last picture of the one before.
        Spin(300);
        std::string early;
        EXPECT_EQ(WrongPixels(output, {0, 0, 0, 0}, &early), 0) << "before the picture was placed: " << early;
        const bool hasPicture = player_.NaturalRect().has_value();
        if (hasPicture) {
            player_.SetDisplayRect({0, 0, 599, 449});
            // Shown once the caller's step is over (a panel the program hides right after shows
            // nothing meanwhile), and mapped only once mpv's own window inside has followed the
            // new size: before, mpv would draw its first frame at the natural size in the corner.
            ASSERT_TRUE(player_.VideoWidget());
            EXPECT_FALSE(player_.VideoWidget()->isVisible());
            ASSERT_TRUE(SpinUntil([&] { return player_.VideoWidget()->isVisible(); }, 2000));
            EXPECT_EQ(MpvWindowSizes(*player_.VideoWidget()), "599x449");
        }
        // Without a picture nothing of the movie before is left on screen.
        const Rect picture = hasPicture ? Rect{20, 15, 599, 449} : Rect{0, 0, 0, 0};
        std::string first;
        // The paused first frame is on screen once mpv has followed the new size.
        const bool settled = SpinUntil([&] { return WrongPixels(output, picture) == 0; }, 10000);
        EXPECT_TRUE(settled) << WrongPixels(output, picture, &first) << " wrong pixels; " << first;
        // And it stays so while the movie plays.
        player_.Play();
        Spin(300);
        EXPECT_EQ(WrongPixels(output, picture, &first), 0) << first;
        player_.Close();
    }
}

TEST_F(MpvPlayerTest, ADisplaySetWhileClosedTakesEffectAtTheNextOpen) {
    BlackTestWindow left({0, 0, 320, 240}, {0, 0, 320, 240});
    BlackTestWindow right({400, 0, 320, 240}, {10, 20, 300, 200});
    player_.SetDisplay(left.Surface());
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    player_.SetDisplayRect({0, 0, 320, 240});
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(left, {0, 0, 320, 240}) == 0; }));
    player_.Close();

    player_.SetDisplay(right.Surface());
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    player_.SetDisplayRect({0, 0, 300, 200});
    std::string first;
    EXPECT_TRUE(SpinUntil([&] {
        return WrongPixels(right, {410, 20, 300, 200}) == 0;
    })) << WrongPixels(right, {410, 20, 300, 200}, &first)
        << " wrong; " << first;
    // The first surface shows no picture any more.
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(left, {0, 0, 0, 0}) == 0; }));
}

TEST_F(MpvPlayerTest, AMovieMeasuredWithoutADisplayShowsOnTheOutputWindowOpenedNext) {
    // Automatic placement: measure with no surface set, close, then open the same file on the
    // output window and place it. The file and mpv's output are taken over, not made again.
    BlackTestWindow output({0, 0, 640, 480}, {20, 15, 600, 450});
    for (const char* file : {"red-200x150.avi", "red-200x150.mpg"}) {
        SCOPED_TRACE(file);
        MpvPlayer player;
        std::vector<uint64_t> notes;
        player.OnNotify = [&](uint64_t ticket) { notes.push_back(ticket); };
        player.SetFileName(Fixture(file));
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        EXPECT_EQ(player.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
        QWidget* measured = player.VideoWidget();
        player.Close();
        EXPECT_EQ(player.NaturalRect(), std::nullopt);
        // Closed means closed, whatever is kept: nothing plays.
        player.SetNotify(true);
        player.Play();
        EXPECT_EQ(player.ErrorText(), PlayerErrorText(PlayerError::NotOpen, Fixture(file)));

        player.SetDisplay(output.Surface());
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        EXPECT_EQ(player.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
        EXPECT_EQ(player.VideoWidget(), measured);
        EXPECT_EQ(player.VideoWidget()->parentWidget(), output.Panel());
        player.SetDisplayRect({0, 0, 599, 449});
        std::string first;
        EXPECT_TRUE(SpinUntil([&] {
            return WrongPixels(output, {20, 15, 599, 449}) == 0;
        })) << WrongPixels(output, {20, 15, 599, 449}, &first)
            << " wrong pixels; " << first;
        // It plays from its start to its end, with one notification.
        player.SetNotify(true);
        const uint64_t ticket = player.Play();
        Spin(300);
        EXPECT_EQ(WrongPixels(output, {20, 15, 599, 449}, &first), 0) << first;
        ASSERT_TRUE(SpinUntil([&] { return notes.size() >= 2; }, 15000));
        Spin(200);
        EXPECT_EQ(notes.back(), ticket);
        EXPECT_EQ(notes.size(), 2u);
    }
}

TEST_F(MpvPlayerTest, AFileChangedAfterItsCloseIsLoadedAgain) {
    const fs::path dir = fs::temp_directory_path() / ("selbrin-mpv-kept-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path movie = dir / "movie.mpg";
    fs::copy_file(Fixture("red-200x150.mpg"), movie, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Open(movie.string())) << player_.ErrorText();
    player_.Close();
    // Rewritten in place, and replaced by another file under the same name: each is the new movie.
    {
        std::ifstream in(Fixture("pattern-320x240.mpg"), std::ios::binary);
        std::ofstream out(movie, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ASSERT_TRUE(Open(movie.string())) << player_.ErrorText();
    EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 320, 240}));
    player_.Close();
    fs::remove(movie);
    fs::copy_file(Fixture("red-200x150.mpg"), movie);
    ASSERT_TRUE(Open(movie.string())) << player_.ErrorText();
    EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
    player_.Close();
    // A file gone after its close is missing, whatever was loaded from it.
    fs::remove(movie);
    EXPECT_FALSE(Open(movie.string()));
    EXPECT_EQ(player_.ErrorText(), PlayerErrorText(PlayerError::FileMissing, movie.string()));
    fs::remove_all(dir);
}

// Counts the pixels of `area` that are not near `want`.
int PixelsNot(const Rect& area, Screenshot::Rgb want, int tolerance) {
    Screenshot shot(area.x, area.y, area.width, area.height);
    int wrong = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) wrong += !Near(shot.At(x, y), want, tolerance);
    return wrong;
}

TEST_F(MpvPlayerTest, APictureLargerThanItsWindowShowsTheRightPartAndOnlyThatPartIsWorkedOn) {
    // Quarters red, blue / yellow, cyan; their borders at source 160 and 120.
    const std::string movie = Fixture("quadrants-320x240.mpg");
    const struct {
        const char* what;
        Rect window, panel;
        DisplayRect rect;
        bool cropped;
        int borderX, borderY;  // where the quarters meet, in window coordinates
    } cases[] = {
        // As the controller places 320 x 240 in a 160 x 120 window: scale 1, centred.
        {"centred, larger than its window", {0, 0, 160, 120}, {-80, -60, 320, 240}, {0, 0, 319, 239}, true, 80, 60},
        {"scale 2, larger than its window", {0, 0, 400, 300}, {-100, -80, 640, 480}, {0, 0, 639, 479}, true, 220, 160},
        {"inside its window", {0, 0, 400, 300}, {40, 30, 320, 240}, {0, 0, 319, 239}, false, 200, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlackTestWindow output(c.window, c.panel);
        player_.SetDisplay(output.Surface());
        ASSERT_TRUE(Open(movie)) << player_.ErrorText();
        player_.SetDisplayRect(c.rect);
        EXPECT_EQ(!player_.SourceCropFilter().empty(), c.cropped) << player_.SourceCropFilter();
        // Each quarter seen where it lies in the whole picture (two pixels of blur at the borders).
        const Rect seen{std::max(0, c.panel.x), std::max(0, c.panel.y),
                        std::min(c.window.width, c.panel.x + c.rect.right) - std::max(0, c.panel.x),
                        std::min(c.window.height, c.panel.y + c.rect.bottom) - std::max(0, c.panel.y)};
        const int m = 3;
        const Rect left{seen.x, seen.y, c.borderX - m - seen.x, c.borderY - m - seen.y};
        const Rect right{c.borderX + m, seen.y, seen.x + seen.width - c.borderX - m, c.borderY - m - seen.y};
        const Rect lowLeft{seen.x, c.borderY + m, c.borderX - m - seen.x, seen.y + seen.height - c.borderY - m};
        const Rect lowRight{c.borderX + m, c.borderY + m, seen.x + seen.width - c.borderX - m,
                            seen.y + seen.height - c.borderY - m};
        const auto right_everywhere = [&] {
            return PixelsNot(left, {255, 0, 0}, 12) == 0 && PixelsNot(right, {0, 0, 255}, 12) == 0 &&
                   PixelsNot(lowLeft, {255, 255, 0}, 12) == 0 && PixelsNot(lowRight, {0, 255, 255}, 12) == 0;
        };
        EXPECT_TRUE(SpinUntil(right_everywhere, 10000))
            << "wrong pixels: " << PixelsNot(left, {255, 0, 0}, 12) << " red, " << PixelsNot(right, {0, 0, 255}, 12)
            << " blue, " << PixelsNot(lowLeft, {255, 255, 0}, 12) << " yellow, "
            << PixelsNot(lowRight, {0, 255, 255}, 12) << " cyan";
        player_.Play();
        Spin(300);
        EXPECT_TRUE(right_everywhere()) << "while playing";
        player_.Close();
    }
    // The next movie is measured whole again.
    ASSERT_TRUE(Open(Fixture("red-200x150.mpg"))) << player_.ErrorText();
    EXPECT_EQ(player_.SourceCropFilter(), "");
    EXPECT_EQ(player_.NaturalRect(), (DisplayRect{0, 0, 200, 150}));
}

// Records which widget Qt hands each mouse press and move to.
class MouseWitness : public QObject {
public:
    std::vector<QObject*> pressed, moved;
    bool released = false;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!target->isWidgetType()) return false;  // the QWindow's copy of the event
        if (event->type() == QEvent::MouseButtonPress) pressed.push_back(target);
        if (event->type() == QEvent::MouseMove) moved.push_back(target);
        if (event->type() == QEvent::MouseButtonRelease) released = true;
        return false;
    }
};

TEST_F(MpvPlayerTest, MouseInputOverThePictureReachesTheSurface) {
    // The output window acts on clicks and moves whose target is Panel1; the picture must not
    // take them, whether it was opened there or measured without a display and moved there.
    for (const bool measuredFirst : {false, true}) {
        SCOPED_TRACE(measuredFirst ? "measured first" : "opened there");
        BlackTestWindow output({0, 0, 640, 480}, {20, 15, 600, 450});
        MpvPlayer player;
        player.SetFileName(Fixture("pattern-320x240.avi"));
        if (measuredFirst) {
            ASSERT_TRUE(player.Open()) << player.ErrorText();
            player.Close();
        }
        player.SetDisplay(output.Surface());
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        player.SetDisplayRect({0, 0, 599, 449});
        player.Play();
        Spin(300);
        MouseWitness witness;
        qApp->installEventFilter(&witness);
        // Other places each round: Qt drops a move to where it last saw the pointer.
        const std::string moves = measuredFirst ? "mousemove 340 240 sleep 0.1 mousemove 350 250"
                                                : "mousemove 300 200 sleep 0.1 mousemove 310 210";
        ASSERT_EQ(std::system(("xdotool " + moves + " click 1").c_str()), 0);
        // The whole click, so that the next window starts with no button held.
        EXPECT_TRUE(SpinUntil([&] { return !witness.pressed.empty() && witness.released; }, 5000));
        qApp->removeEventFilter(&witness);
        ASSERT_FALSE(witness.pressed.empty());
        EXPECT_EQ(witness.pressed.front(), output.Panel());
        ASSERT_FALSE(witness.moved.empty());
        for (QObject* target : witness.moved) EXPECT_EQ(target, output.Panel());
    }
}

// --- lifetime ---------------------------------------------------------------------------

int CountEntries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

TEST_F(MpvPlayerTest, ReusableAcrossManyOpensWithoutGrowing) {
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    player_.SetDisplay(output.Surface());
    const char* files[] = {"red-200x150.avi", "pattern-320x240.mov", "tone.mpg", "red-200x150.mpg"};
    // Once round, so that what mpv keeps for good (threads, audio and video outputs) exists.
    for (const char* file : files) ASSERT_TRUE(Open(Fixture(file))) << player_.ErrorText();
    player_.Close();
    Spin(200);
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    for (int round = 0; round < 6; ++round) {
        for (const char* file : files) {
            SCOPED_TRACE(file);
            ASSERT_TRUE(Open(Fixture(file))) << player_.ErrorText();
            if (round % 2) {
                player_.Play();
                Spin(50);
            }
        }
        player_.Close();
    }
    Spin(200);
    // A little slack for threads and descriptors mpv opens and closes on its own schedule.
    EXPECT_LE(CountEntries("/proc/self/fd"), fds + 4);
    EXPECT_LE(CountEntries("/proc/self/task"), threads + 4);
}

TEST(MpvPlayerLifetime, DestroyingThePlayerWhilePlayingIsClean) {
    BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
    // (Not a sound-only file: the null sound device of the tests plays sound faster than time.)
    for (const char* file : {"pattern-320x240.avi", "red-200x150.mov"}) {
        auto player = std::make_unique<MpvPlayer>();
        int notified = 0;
        player->OnNotify = [&](uint64_t) { ++notified; };
        player->SetDisplay(output.Surface());
        player->SetFileName(Fixture(file));
        ASSERT_TRUE(player->Open()) << player->ErrorText();
        player->SetNotify(true);
        player->Play();
        Spin(200);
        EXPECT_EQ(notified, 0) << "still playing";
        player.reset();
        Spin(200);
        EXPECT_EQ(notified, 0) << "nothing arrives from a player that is gone";
    }
}

TEST(MpvPlayerLifetime, SurfaceDestroyedWhilePlayingEndsThePlayAndTheNextOpenWorks) {
    MpvPlayer player;
    std::vector<uint64_t> notes;
    player.OnNotify = [&](uint64_t ticket) { notes.push_back(ticket); };
    uint64_t ticket = 0;
    {
        BlackTestWindow output({0, 0, 320, 240}, {0, 0, 320, 240});
        player.SetDisplay(output.Surface());
        player.SetFileName(Fixture("pattern-320x240.mpg"));
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        player.SetNotify(true);
        ticket = player.Play();
        Spin(200);
        ASSERT_NE(player.VideoWidget(), nullptr);
    }  // the window goes: the player must not leave mpv drawing into it
    EXPECT_EQ(player.VideoWidget(), nullptr);
    ASSERT_TRUE(SpinUntil([&] { return notes.size() == 1; }, 5000));
    EXPECT_EQ(notes, std::vector<uint64_t>{ticket});
    BlackTestWindow again({0, 0, 320, 240}, {0, 0, 320, 240});
    player.SetDisplay(again.Surface());
    EXPECT_TRUE(player.Open()) << player.ErrorText();
    EXPECT_EQ(player.NaturalRect(), (DisplayRect{0, 0, 320, 240}));
}

}  // namespace
}  // namespace selbrin

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // libmpv parses numbers with the C library and refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
