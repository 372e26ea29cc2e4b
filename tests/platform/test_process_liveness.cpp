// Whether the process that wrote a screen-mode record still runs decides whether the next start
// restores the mode it left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/DisplayModeRecord.h"

namespace {

TEST(ProcessLiveness, RunningKilledUncollectedAndCollectedProcesses) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_FALSE(selbrin::ProcessHasEnded(child));
    EXPECT_NE(selbrin::ProcessStartTime(child), 0u);

    // Killed, but its parent has not collected it: the number still exists, as a zombie.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(selbrin::ProcessHasEnded(child));

    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(selbrin::ProcessHasEnded(child));
    EXPECT_FALSE(selbrin::ProcessHasEnded(getpid()));
}

}  // namespace
