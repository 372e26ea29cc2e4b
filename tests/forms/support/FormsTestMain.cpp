// Shared main of the window tests: a QApplication, GoogleTest, and a safety net so a failing
// modal test cannot hang the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "forms/support/ModalGuard.h"

namespace {
void OnAlarm(int) {
    static const char msg[] = "forms test: safety-net timer expired, aborting\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(3);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Selbrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Selbrin"));
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGALRM, OnAlarm);
    alarm(150);
    return RUN_ALL_TESTS();
}
