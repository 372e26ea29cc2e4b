#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace selbrin {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the user-interface thread, so that the program
// can put the screen mode back before it ends. The signal handler only writes the signal's
// number into a pipe (async-signal-safe); whichever event loop runs, a nested one too, reads
// it. Each handler fires
// once: a second signal of the same kind ends the program at once, the usual way.
// One instance at a time.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void Drain();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace selbrin
