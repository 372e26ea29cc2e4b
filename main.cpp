// Selbrin's start-up: the application object, its title and help file, the four long-lived
// windows in their order, then the event loop until the main window closes.
#include <QFile>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "core/CommandLine.h"
#include "core/KeyStore.h"
#include "forms/App.h"
#include "forms/MessageBoxes.h"
#include "forms/Video.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/option.h"
#include "platform/HelpViewer.h"

#if __has_include("platform/RegFileKeyStore.h")
#include "platform/RegFileKeyStore.h"
#else
// TEMPORARY, until the store file binding (platform/RegFileKeyStore.h) is merged: settings
// kept in memory for the run only. Delete this block when the binding lands.
#include <map>
namespace selbrin {
class RegFileKeyStoreFactory : public KeyBackendFactory {
    struct Backend : KeyBackend {
        explicit Backend(std::map<std::string, StoredValue>& values) : values_(values) {}
        bool Open(const std::string&, bool) override { return true; }
        bool Contains(const std::string& name) override { return values_.count(name) != 0; }
        std::optional<StoredValue> Get(const std::string& name) override {
            auto it = values_.find(name);
            if (it == values_.end()) return std::nullopt;
            return it->second;
        }
        bool SetDword(const std::string& name, uint32_t value) override {
            values_[name] = StoredValue{kRegDword, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                                    uint8_t(value >> 24)}};
            return true;
        }
        void Close() override {}
        std::map<std::string, StoredValue>& values_;
    };
    std::map<std::string, StoredValue> values_;

public:
    std::unique_ptr<KeyBackend> Create() override { return std::make_unique<Backend>(values_); }
};
}  // namespace selbrin
#endif

int main(int argc, char** argv) {
    using namespace selbrin;
    // 1. The application object (it also puts LC_NUMERIC back to "C" for libmpv).
    App app(argc, argv);
    try {
        // 2. The title of the error display and of every message box.
        App::SetTitle(kApplicationTitle);
        // 3. The help file, a bare name the help binding resolves.
        App::SetHelpFile(QStringLiteral("selbrin.hlp"));

        RegFileKeyStoreFactory keys;
        HelpViewer help;
        std::optional<QString> movie;
        if (auto argument = MovieArgument(argc, argv)) movie = QFile::decodeName(QByteArray::fromStdString(*argument));

        // 4. The long-lived windows, in this order; the main window loads the settings.
        TMainWin mainWin(keys, help, movie);
        TBlackWin blackWin;
        TOptionWin optionWin;
        TAboutBox aboutBox;
        mainWin.SetBlackWin(&blackWin);
        mainWin.SetOptionWin(&optionWin);
        mainWin.SetAboutBox(&aboutBox);

        // 5. The event loop, until the main window closes, whatever other windows are still up
        //    (its first show may bring up the About box, or post the command-line movie).
        App::setQuitOnLastWindowClosed(false);
        QObject::connect(&mainWin, &TMainWin::closed, &app, [] { App::exit(0); }, Qt::QueuedConnection);
        mainWin.show();
        App::exec();
    } catch (const std::exception& error) {
        // 6. An error during start-up: show it, and end.
        ShowStandardError(QString::fromUtf8(error.what()));
    }
    // 7.
    return 0;
}
