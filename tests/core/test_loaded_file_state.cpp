/*
 * Exercises the life of a loaded file as a state machine: which stage each command leads to, what
 * each stage allows, and how far the load has come. At drives a fresh state to a wanted stage
 * through the public calls, and the two tables start from there. Load progress is kept apart from
 * the stage and has its own test, since it must survive the step from preload to open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/LoadedFileState.h"

namespace selbrin {
namespace {

using Stage = LoadedFileState::Stage;
using Progress = LoadedFileState::Progress;

// Without a default label, compilers that check enum switches can point out a stage added later.
// The final return covers a value outside the enum.
const char* Name(Stage stage) {
    switch (stage) {
        case Stage::Empty:
            return "Empty";
        case Stage::Preloading:
            return "Preloading";
        case Stage::Opening:
            return "Opening";
        case Stage::Open:
            return "Open";
        case Stage::Playing:
            return "Playing";
        case Stage::Kept:
            return "Kept";
        case Stage::Ended:
            return "Ended";
    }
    return "?";
}

// A state at each stage, reached the way a player reaches it.
LoadedFileState At(Stage stage) {
    LoadedFileState state;
    // The order is required: PictureReady counts only after FileLoaded. Open, Playing, Kept and
    // Ended are all reached through this full load, so they start with a finished one.
    const auto open = [&] {
        state.StartOpen();
        state.FileLoaded();
        state.PictureReady();
        state.Opened();
    };
    switch (stage) {
        case Stage::Empty:
            break;
        case Stage::Preloading:
            state.StartPreload();
            break;
        case Stage::Opening:
            state.StartOpen();
            break;
        case Stage::Open:
            open();
            break;
        case Stage::Playing:
            open();
            state.Play();
            break;
        case Stage::Kept:
            open();
            state.Keep();
            break;
        case Stage::Ended:
            open();
            state.End();
            break;
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a state.
    EXPECT_EQ(state.CurrentStage(), stage);
    return state;
}

// The three answers hang together: a stage is held exactly when it is open or resumable, and it is
// never both of these. Preloading and Kept hold a file that no play may start on until Resume is
// called.
TEST(LoadedFileState, WhatEachStageAllows) {
    const struct {
        Stage stage;
        bool open;  // a play may start
        bool held;  // ending it takes a stop
        bool resumable;
    } cases[] = {
        {Stage::Empty, false, false, false}, {Stage::Preloading, false, true, true},
        {Stage::Opening, true, true, false}, {Stage::Open, true, true, false},
        {Stage::Playing, true, true, false}, {Stage::Kept, false, true, true},
        {Stage::Ended, false, false, false},
    };
    for (const auto& c : cases) {
        const LoadedFileState state = At(c.stage);
        SCOPED_TRACE(Name(c.stage));
        EXPECT_EQ(state.IsOpen(), c.open);
        EXPECT_EQ(state.Held(), c.held);
        EXPECT_EQ(state.Resumable(), c.resumable);
    }
}

// A command returns whether it was accepted, not whether the stage changed: Play while Playing
// returns true and stays there. End returns true once and false afterwards, so its caller can act
// on the first end only.
TEST(LoadedFileState, CommandsMoveOnlyFromTheStagesTheyServe) {
    struct Step {
        const char* name;
        std::function<bool(LoadedFileState&)> run;
    };
    const Step play{"Play", [](LoadedFileState& s) { return s.Play(); }};
    const Step keep{"Keep", [](LoadedFileState& s) { return s.Keep(); }};
    const Step resume{"Resume", [](LoadedFileState& s) { return s.Resume(); }};
    const Step end{"End", [](LoadedFileState& s) { return s.End(); }};
    // Release and Opened are run for their effect alone, so their wrappers return true even when
    // the stage stays, as with Release from Ended.
    const Step release{"Release", [](LoadedFileState& s) {
                           s.Release();
                           return true;
                       }};
    const Step opened{"Opened", [](LoadedFileState& s) {
                          s.Opened();
                          return true;
                      }};
    const struct {
        Stage from;
        // A reference to one of the steps above, which must outlive the table; it saves copying
        // the std::function into each row.
        const Step& step;
        bool done;
        Stage to;
    } cases[] = {
        {Stage::Opening, play, true, Stage::Playing},  // a play inside the open's wait
        {Stage::Open, play, true, Stage::Playing},
        {Stage::Playing, play, true, Stage::Playing},
        {Stage::Empty, play, false, Stage::Empty},
        {Stage::Preloading, play, false, Stage::Preloading},
        {Stage::Kept, play, false, Stage::Kept},
        {Stage::Ended, play, false, Stage::Ended},  // a play after the movie's end
        // Only a file opened and never played is kept over a close.
        {Stage::Open, keep, true, Stage::Kept},
        {Stage::Opening, keep, false, Stage::Opening},
        {Stage::Playing, keep, false, Stage::Playing},
        {Stage::Preloading, keep, false, Stage::Preloading},
        {Stage::Ended, keep, false, Stage::Ended},
        {Stage::Empty, keep, false, Stage::Empty},
        {Stage::Preloading, resume, true, Stage::Opening},  // the rest of the load still to wait for
        {Stage::Kept, resume, true, Stage::Open},
        {Stage::Open, resume, false, Stage::Open},
        {Stage::Ended, resume, false, Stage::Ended},
        {Stage::Empty, resume, false, Stage::Empty},
        {Stage::Preloading, end, true, Stage::Ended},
        {Stage::Playing, end, true, Stage::Ended},
        {Stage::Kept, end, true, Stage::Ended},
        {Stage::Ended, end, false, Stage::Ended},  // told once
        {Stage::Empty, end, false, Stage::Empty},  // the late end of a file let go of
        {Stage::Playing, release, true, Stage::Empty},
        {Stage::Kept, release, true, Stage::Empty},
        {Stage::Ended, release, true, Stage::Ended},
        {Stage::Opening, opened, true, Stage::Open},
        {Stage::Playing, opened, true, Stage::Playing},  // played inside the open stays played
    };
    for (const auto& c : cases) {
        // Each row gets its own state, so rows can be added or reordered freely.
        LoadedFileState state = At(c.from);
        SCOPED_TRACE(std::string(c.step.name) + " from " + Name(c.from));
        EXPECT_EQ(c.step.run(state), c.done);
        EXPECT_EQ(state.CurrentStage(), c.to);
    }
}

TEST(LoadedFileState, LoadProgressKeepsItsOrderAndAPreloadsCarriesOverToItsOpen) {
    LoadedFileState state;
    state.StartPreload();
    state.PictureReady();  // announced before the file is loaded: not yet
    EXPECT_EQ(state.LoadProgress(), Progress::Started);
    state.FileLoaded();
    state.PictureReady();
    EXPECT_EQ(state.LoadProgress(), Progress::PictureReady);
    state.FileLoaded();  // a second load report takes nothing back
    EXPECT_EQ(state.LoadProgress(), Progress::PictureReady);

    // ASSERT, because the checks after it mean nothing if the preload was not taken over. Resume
    // changes the stage to Opening and leaves the progress at PictureReady, so the open need not
    // wait for a picture already announced.
    ASSERT_TRUE(state.Resume());
    EXPECT_EQ(state.CurrentStage(), Stage::Opening);
    EXPECT_EQ(state.LoadProgress(), Progress::PictureReady);

    state.StartOpen();  // another file: its own load from the start
    EXPECT_EQ(state.LoadProgress(), Progress::Started);
}

}  // namespace
}  // namespace selbrin
