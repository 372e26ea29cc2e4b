/*
 * Tests two pieces of timing logic with made-up times, so nothing here sleeps or reads a real
 * clock. StallWatch is restarted at a moment and then shown the signs of progress at later ones;
 * it reports a stall once none has changed for the whole limit, with waiting and grace pushing
 * that point back. TimeUntilDue works out from a PlayClock how many seconds remain until something
 * has to happen, and gives zero when it is due now.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/PlayClock.h"
#include "core/StallWatch.h"

namespace selbrin {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

TEST(StallWatch, OnlyWorkThatStopsMovingForTheWholeLimitIsStalled) {
    // One call to Stalled: the time since the restart, the progress signs seen then, and the
    // expected answer. The looks of a case share one watch, so their order and times matter.
    struct Look {
        Clock::duration at;
        std::vector<double> signs;
        bool waiting;  // paused, or a read under way
        bool stalled;
    };
    // The limit is 5 s and is reached at exactly 5 s: in the third case the last move is at 8 s,
    // so 12 s is still fine and 13 s is stalled. Waiting moves the start of the count along: after
    // the waiting look at 60 s, 64 s is fine and 69 s is not.
    const struct {
        const char* what;
        std::vector<Look> looks;
    } cases[] = {
        {"steady progress is never stalled",
         {{0s, {0.0, 0}, false, false},
          {3s, {1.0, 0}, false, false},
          {6s, {2.0, 0}, false, false},
          {9s, {3.0, 0}, false, false}}},
        {"no movement for the limit is",
         {{0s, {1.0, 100}, false, false}, {4s, {1.0, 100}, false, false}, {5s, {1.0, 100}, false, true}}},
        {"any one sign moving is progress (bytes read while the position waits)",
         {{0s, {1.0, 100}, false, false},
          {4s, {1.0, 200}, false, false},
          {8s, {1.0, 300}, false, false},
          {12s, {1.0, 300}, false, false},
          {13s, {1.0, 300}, false, true}}},
        {"a sign moving back counts too (a seek while probing)",
         {{0s, {0.0, 900}, false, false}, {4s, {0.0, 10}, false, false}, {8s, {0.0, 10}, false, false}}},
        {"work that waits is never stalled, however long",
         {{0s, {1.0}, false, false},
          {4s, {1.0}, true, false},
          {60s, {1.0}, true, false},
          {64s, {1.0}, false, false},
          {69s, {1.0}, false, true}}},
        {"the first look only starts the watch",
         {{100s, {7.0}, false, false}, {104s, {7.0}, false, false}, {105s, {7.0}, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StallWatch watch(5s);
        const Clock::time_point start{};
        watch.Restart(start);
        for (const Look& look : c.looks) {
            SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(look.at).count());
            EXPECT_EQ(watch.Stalled(start + look.at, look.signs, look.waiting), look.stalled);
        }
    }
}

TEST(StallWatch, TheDeadlineFollowsTheLastMove) {
    StallWatch watch(5s);
    const Clock::time_point start{};
    watch.Restart(start);
    EXPECT_EQ(watch.Deadline(), start + 5s);
    // Called for its effect alone: each look with a changed sign moves the deadline to that look's
    // time plus the limit, here 2 s + 5 s = 7 s. The look at 3 s repeats the sign and leaves it
    // there.
    watch.Stalled(start + 1s, {1.0});
    watch.Stalled(start + 2s, {2.0});
    EXPECT_EQ(watch.Deadline(), start + 7s);
    watch.Stalled(start + 3s, {2.0});
    EXPECT_EQ(watch.Deadline(), start + 7s);
}

TEST(StallWatch, GraceIsAddedToTheLimitFromTheLastMove) {
    StallWatch watch(8s);
    const Clock::time_point start{};
    watch.Restart(start);
    // Limit and grace add up to 8 s + 10 s = 18 s, so 17 s passes and 18 s is stalled.
    EXPECT_FALSE(watch.Stalled(start, {0.0}, false, 10s));
    EXPECT_FALSE(watch.Stalled(start + 17s, {0.0}, false, 10s));
    EXPECT_TRUE(watch.Stalled(start + 18s, {0.0}, false, 10s));
    // A negative grace (something overdue) takes nothing off the limit.
    watch.Restart(start);
    EXPECT_FALSE(watch.Stalled(start, {0.0}, false, -5s));
    // Were -5 s added as it is, the limit would shrink to 3 s and this look at 7 s would be
    // stalled.
    EXPECT_FALSE(watch.Stalled(start + 7s, {0.0}, false, -5s));
}

TEST(PlayClock, WhatIsDueNextComesFromWhatHasBeenRead) {
    const struct {
        const char* what;
        PlayClock clock;
        double untilDue;
    } cases[] = {
        {"a slideshow: the next picture, read, is due in 10 s", {0.0, 10.0, false, 20.0}, 10.0},
        {"its last picture stays until the movie's end", {10.0, 10.0, true, 20.0}, 10.0},
        {"read to the end, but a picture still to come: that picture first", {2.0, 5.0, true, 20.0}, 3.0},
        {"sound playing is due all the time, however far it has been read", {3.0, 4.2, true, 10.0, true}, 0.0},
        {"after its sound, a picture read ahead is due at its time", {3.0, 4.2, false, 10.0, false}, 1.2},
        {"nothing read beyond the position: due now (a read under way is progress)", {3.0, 3.0, false, 10.0}, 0.0},
        {"nothing told of reading", {3.0, std::nullopt, false, 10.0}, 0.0},
        {"at the end with no length told", {5.0, 5.0, true, std::nullopt}, 0.0},
        {"past its told length (a length rounded down)", {20.5, 20.0, true, 20.0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result never goes below zero: at 20.5 s of a 20 s movie it is 0, not -0.5. The
        // comparison allows for rounding, which differences such as 4.2 - 3.0 need.
        EXPECT_DOUBLE_EQ(TimeUntilDue(c.clock).count(), c.untilDue);
    }
}

}  // namespace
}  // namespace selbrin
