#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace selbrin::test {

// Runs `step` on the first modal window that comes up (within timeoutMs), from inside its loop.
// If no modal window comes up in time, or the step leaves that window open for timeoutMs,
// the test fails and the window is closed, so the test cannot hang.
inline void WhenModal(std::function<void(QWidget*)> step, int timeoutMs = 15000) {
    auto* timer = new QTimer;
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, step, timeoutMs]() {
        *elapsed += 10;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            QPointer<QWidget> window(modal);
            step(modal);
            QTimer::singleShot(timeoutMs, [window] {
                if (window && window->isVisible()) {
                    ADD_FAILURE() << "a modal window stayed open";
                    window->close();
                }
            });
        } else if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window came up";
        }
    });
    timer->start(10);
}

}  // namespace selbrin::test
