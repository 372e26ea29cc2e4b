// Termination signals reach the program as calls on its event loop, once each.
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

namespace selbrin {
namespace {

TEST(TerminationSignals, EachSignalBecomesOneCallOnTheEventLoop) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        signal(number, SIG_IGN);  // what was there before, to be put back
        std::vector<int> calls;
        {
            TerminationSignals watcher([&](int s) { calls.push_back(s); });
            raise(number);
            EXPECT_TRUE(calls.empty()) << "nothing but the pipe write may run inside the handler";
            QElapsedTimer timer;
            timer.start();
            while (calls.empty() && timer.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            EXPECT_EQ(calls, std::vector<int>{number});

            // Once only: a second signal ends the program the usual way.
            struct sigaction now {};
            sigaction(number, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL);
        }
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN) << "the earlier disposition is back";
        signal(number, SIG_DFL);
    }
}

}  // namespace
}  // namespace selbrin
