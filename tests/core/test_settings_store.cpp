/*
 * Tests a settings store against a fake registry-like key backend, judging it by the backend's
 * ordered call log, the values left under the key and the count of open handles. Load opens the
 * key, writes a default for a value that is missing, reads the value back and closes. Two separate
 * saves follow different rules: SaveOptions writes all but ErrorFlag, and SaveErrorMask writes
 * ErrorFlag alone. The later tests put two stores over one backend, where a save has to merge this
 * copy's memory with what the other copy has stored since. Wrong data, refused opens and failing
 * writes must surface as a RegistryError carrying the value's name.
 */
#include "core/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RegistryKey.h"
#include "core/support/ExpectSameSettings.h"
#include "core/support/FakeKeyBackend.h"

namespace selbrin {
namespace {

using testing::DwordValue;
using ::testing::ElementsAreArray;
using testing::ExpectSameSettings;
using testing::FakeKeyBackendFactory;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StringValue;
using testing::TypedValue;

const std::string kKey = kSettingsKeyPath;

// The value is signed because the backend logs a dword as a signed number, so
// std::to_string(value) yields the text expected after "set name=".
struct Default {
    const char* name;
    int32_t value;
};
// The load order with the first-start values.
const std::vector<Default> kDefaults = {
    {"WinShowX", 0},   {"WinShowY", 0},      {"WinSizeX", 640},   {"WinSizeY", 480}, {"MovieShowX", 0},
    {"MovieShowY", 0}, {"MovieSizeX", 640},  {"MovieSizeY", 480}, {"MovieAuto", 1},  {"KeyWait", 0},
    {"AfterKey", 0},   {"DirectDrawUse", 1}, {"ErrorFlag", 0},    {"Play32", 0},
};
// Must match the backend's log entry for an open character for character, since the tests compare
// whole log lines.
std::string OpenCall() { return "open " + kKey + " create"; }

// A settings record in which every field differs from its default.
PlayerSettings Unusual() {
    // Differing everywhere from the defaults lets one record serve two ends: a load that skips a
    // field leaves a visible odd value, and a save that skips one leaves the stored value
    // unchanged. A new field in PlayerSettings needs an unusual value here too.
    PlayerSettings s;
    s.WinShowX = -5;
    s.WinShowY = 12345;
    s.WinSizeX = 320;
    s.WinSizeY = 240;
    s.MovieShowX = 7;
    s.MovieShowY = -8;
    s.MovieSizeX = 99999;
    s.MovieSizeY = 1;
    s.MovieAuto = false;
    s.KeyWait = true;
    s.AfterKey = true;
    s.DirectDrawUse = false;
    // Bit 31 is set on purpose: the mask must survive the trip through signed numbers, where
    // 0x80000011 becomes -2147483631.
    s.ErrorFlag = 0x80000011u;
    s.Play32 = true;
    return s;
}

// Runs fn and returns the RegistryError message it raised ("" when none).
template <typename Fn>
std::string RaisedMessage(Fn&& fn) {
    // An exception of another type is not caught here, so it leaves the helper and fails the test
    // instead of passing for a missing message.
    try {
        fn();
    } catch (const RegistryError& e) {
        return e.what();
    }
    return "";
}

// The order of the members matters: store is built from keys, so keys has to be constructed first
// and destroyed last. GoogleTest makes a new fixture for each test, which therefore starts with an
// empty key and an empty log.
class SettingsStoreTest : public ::testing::Test {
protected:
    FakeKeyBackendFactory keys;
    SettingsStore store{keys};
};

TEST_F(SettingsStoreTest, FirstStartWritesTheFourteenDefaultsInOrderEachReadBackAtOnce) {
    // Starting from unusual values proves that Load assigns every field; a default-constructed
    // record would match at the end even if Load had done nothing.
    PlayerSettings loaded = Unusual();
    store.Load(loaded);

    // The whole log is fixed: one open, three calls for each of the 14 values and one close, 44
    // entries in all. An extra, missing or reordered call fails the comparison.
    std::vector<std::string> expected = {OpenCall()};
    for (const auto& d : kDefaults) {
        expected.push_back(std::string("contains ") + d.name);
        expected.push_back(std::string("set ") + d.name + "=" + std::to_string(d.value));
        expected.push_back(std::string("get ") + d.name);
    }
    expected.push_back("close");
    EXPECT_THAT(keys.Calls(), ElementsAreArray(expected));

    ExpectSameSettings(loaded, PlayerSettings{});
    // ASSERT rather than EXPECT, because the loop below indexes the stored values by position and
    // would run past the end of a shorter list.
    ASSERT_EQ(keys.ValuesOf(kKey).size(), kDefaults.size());
    for (size_t i = 0; i < kDefaults.size(); ++i) {
        EXPECT_EQ(keys.ValuesOf(kKey)[i].first, kDefaults[i].name);
        EXPECT_EQ(keys.Dword(kKey, kDefaults[i].name), static_cast<uint32_t>(kDefaults[i].value));
    }
    EXPECT_EQ(keys.HandlesCreated(), 1);
    EXPECT_EQ(keys.HandlesAlive(), 0);
}

TEST_F(SettingsStoreTest, StoredValuesAreKeptAndOnlyMissingOnesGainTheirDefaults) {
    // Each of the four differs from its default, so a load that wrote the default over it would
    // show up both in the record and under the key.
    keys.PutDword(kKey, "WinSizeX", 800);
    keys.PutDword(kKey, "KeyWait", 1);
    keys.PutDword(kKey, "ErrorFlag", 0x14);
    keys.PutDword(kKey, "Play32", 1);

    PlayerSettings loaded;
    store.Load(loaded);

    EXPECT_EQ(loaded.WinSizeX, 800);
    EXPECT_TRUE(loaded.KeyWait);
    EXPECT_EQ(loaded.ErrorFlag, 0x14u);
    EXPECT_TRUE(loaded.Play32);
    EXPECT_EQ(loaded.WinSizeY, 480);
    EXPECT_TRUE(loaded.MovieAuto);

    for (const char* kept : {"WinSizeX", "KeyWait", "ErrorFlag", "Play32"}) {
        // The "=" closes the name, so the search matches a write of exactly this value whatever
        // number was written.
        EXPECT_THAT(keys.Calls(), Not(::testing::Contains(HasSubstr(std::string("set ") + kept + "="))));
        EXPECT_THAT(keys.Calls(), ::testing::Contains(std::string("get ") + kept));
    }
    EXPECT_EQ(keys.Dword(kKey, "WinSizeX"), 800u);
    EXPECT_EQ(keys.Dword(kKey, "WinSizeY"), 480u);
    // Four values stored beforehand and ten defaults added by the load.
    EXPECT_EQ(keys.ValuesOf(kKey).size(), 14u);
}

TEST_F(SettingsStoreTest, StoredNumbersLoadAsTheyAre) {
    struct Case {
        const char* name;
        uint32_t stored;
    };
    // Stored dwords are unsigned, while the sizes and positions are signed: -480 is stored as
    // 0xfffffe20 and has to load as -480 again, and 0x80000000 as INT32_MIN. No range check or
    // clamping is expected, even for a negative size.
    const std::vector<Case> cases = {
        {"WinSizeX", 12345},
        {"WinSizeY", static_cast<uint32_t>(-480)},
        {"MovieShowX", static_cast<uint32_t>(-1)},
        {"MovieSizeX", 0x7fffffff},
        {"WinShowY", 0x80000000u},
        {"ErrorFlag", 0xffffffffu},
        {"MovieAuto", 2},
        {"KeyWait", 0xffffffffu},
        {"AfterKey", 0x100},
    };
    for (const auto& c : cases) keys.PutDword(kKey, c.name, c.stored);

    PlayerSettings loaded;
    store.Load(loaded);
    EXPECT_EQ(loaded.WinSizeX, 12345);
    EXPECT_EQ(loaded.WinSizeY, -480);
    EXPECT_EQ(loaded.MovieShowX, -1);
    EXPECT_EQ(loaded.MovieSizeX, 0x7fffffff);
    EXPECT_EQ(loaded.WinShowY, INT32_MIN);
    EXPECT_EQ(loaded.ErrorFlag, 0xffffffffu);
    EXPECT_TRUE(loaded.MovieAuto);
    EXPECT_TRUE(loaded.KeyWait);
    EXPECT_TRUE(loaded.AfterKey);  // non-zero in any byte is true
    // Loading writes nothing it found.
    for (const auto& c : cases) EXPECT_EQ(keys.Dword(kKey, c.name), c.stored) << c.name;
}

TEST_F(SettingsStoreTest, ABooleanStoredAsTwoIsSavedBackAsOne) {
    keys.PutDword(kKey, "MovieAuto", 2);
    keys.PutDword(kKey, "DirectDrawUse", 7);
    PlayerSettings s;
    store.Load(s);
    ASSERT_TRUE(s.MovieAuto);
    // Passing the same record twice means that the user changed nothing. The values are written
    // all the same, and a bool can only go out as 0 or 1, so the stored 2 and 7 become 1.
    store.SaveOptions(s, s);
    EXPECT_EQ(keys.Dword(kKey, "MovieAuto"), 1u);
    EXPECT_EQ(keys.Dword(kKey, "DirectDrawUse"), 1u);
}

TEST_F(SettingsStoreTest, AValueOfTheWrongKindStopsTheLoadWithItsMessage) {
    struct Case {
        const char* what;
        StoredValue stored;
        bool typeMessage;  // else the read message
    };
    // Size decides before type. Data of more than four bytes does not fit the read and gives the
    // read message, even when its type is dword. Data of up to four bytes is read, and then a type
    // other than dword gives the type message. A string counts its terminator: "abc" takes 4 bytes
    // and gives the type message, "abcd" takes 5 and gives the read message.
    const std::vector<Case> cases = {
        {"three-character string (4 bytes)", StringValue("abc"), true},
        {"empty string (1 byte)", StringValue(""), true},
        {"four-character string (5 bytes)", StringValue("abcd"), false},
        {"binary of 4 bytes", TypedValue(kRegBinary, {1, 0, 0, 0}), true},
        {"binary of 5 bytes", TypedValue(kRegBinary, {1, 0, 0, 0, 0}), false},
        {"qword (8 bytes)", TypedValue(11, {1, 0, 0, 0, 0, 0, 0, 0}), false},
        {"dword type holding 8 bytes", TypedValue(kRegDword, {1, 0, 0, 0, 0, 0, 0, 0}), false},
        {"big-endian dword", TypedValue(5, {0, 0, 0, 1}), true},
        {"no data of type none", TypedValue(0, {}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A backend of its own for each case, since the defaults written by one failed load would
        // otherwise be found by the next.
        FakeKeyBackendFactory local;
        local.Put(kKey, "WinSizeY", c.stored);
        SettingsStore s(local);
        PlayerSettings loaded;
        const std::string message = RaisedMessage([&] { s.Load(loaded); });
        EXPECT_EQ(message, c.typeMessage ? "'WinSizeY' のﾃﾞｰﾀ型が不正です" : "'WinSizeY' の取得に失敗しました");
        // The defaults written before the failing value stay written, nothing after it is touched,
        // and the key is closed on the way out.
        EXPECT_EQ(local.Dword(kKey, "WinShowX"), 0u);
        // WinSizeY is fourth in the load order: WinShowX, WinShowY and WinSizeX are done before it
        // fails, and MovieShowX would have come next.
        EXPECT_EQ(local.Dword(kKey, "WinSizeX"), 640u);
        EXPECT_FALSE(local.Find(kKey, "MovieShowX").has_value());
        EXPECT_EQ(local.Calls().back(), "close");
        EXPECT_EQ(local.HandlesAlive(), 0);
    }
}

TEST_F(SettingsStoreTest, DwordDataShorterThanFourBytesReadsAsLittleEndian) {
    // The bytes 0x20, 0x03 make 0x0320, which is 800; the two missing high bytes count as zero.
    keys.Put(kKey, "WinSizeX", TypedValue(kRegDword, {0x20, 0x03}));
    PlayerSettings loaded;
    store.Load(loaded);
    EXPECT_EQ(loaded.WinSizeX, 800);
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeOpenedFailsOnTheFirstWrite) {
    keys.RefuseOpen(true);
    PlayerSettings s;

    // The refused open raises no message of its own. The error appears at the first value the
    // operation tries to write, which is why SaveErrorMask names ErrorFlag and the other two name
    // WinShowX.
    EXPECT_EQ(RaisedMessage([&] { store.Load(s); }), "'WinShowX' の設定に失敗しました");
    EXPECT_EQ(RaisedMessage([&] { store.SaveOptions(s, s); }), "'WinShowX' の設定に失敗しました");
    EXPECT_EQ(RaisedMessage([&] { store.SaveErrorMask(s); }), "'ErrorFlag' の設定に失敗しました");

    // Only the three opens reached the store; no value access ran on a key that is not open.
    EXPECT_THAT(keys.Calls(), ElementsAreArray(std::vector<std::string>(3, OpenCall())));
    EXPECT_FALSE(keys.HasKey(kKey));
    EXPECT_EQ(keys.HandlesAlive(), 0);
}

TEST_F(SettingsStoreTest, SaveOptionsWritesTheThirteenInOrderAndNeverErrorFlag) {
    keys.PutDword(kKey, "ErrorFlag", 0x6);
    PlayerSettings s = Unusual();  // its ErrorFlag differs from the stored one
    // The second argument holds the values as they were before the user's changes. With the
    // defaults there, every field of s counts as changed, so each is written from s whatever the
    // key holds.
    store.SaveOptions(s, PlayerSettings{});

    const std::vector<std::string> expected = {
        OpenCall(),         "set WinShowX=-5",   "set WinShowY=12345",   "set WinSizeX=320", "set WinSizeY=240",
        "set MovieShowX=7", "set MovieShowY=-8", "set MovieSizeX=99999", "set MovieSizeY=1", "set MovieAuto=0",
        "set KeyWait=1",    "set AfterKey=1",    "set DirectDrawUse=0",  "set Play32=1",     "close"};
    EXPECT_THAT(keys.Calls(), ElementsAreArray(expected));
    EXPECT_EQ(keys.Dword(kKey, "ErrorFlag"), 0x6u);

    // What was saved loads back as it was, apart from the mask that was not saved.
    PlayerSettings reloaded;
    store.Load(reloaded);
    PlayerSettings expectedBack = s;
    expectedBack.ErrorFlag = 0x6;
    ExpectSameSettings(reloaded, expectedBack);
}

TEST_F(SettingsStoreTest, SaveErrorMaskWritesErrorFlagAlone) {
    PlayerSettings s = Unusual();
    store.SaveErrorMask(s);
    // The cast to signed follows the log's format; the unsigned number would give a different text
    // because bit 31 is set.
    const std::vector<std::string> expected = {OpenCall(), "set ErrorFlag=" + std::to_string(int32_t(s.ErrorFlag)),
                                               "close"};
    EXPECT_THAT(keys.Calls(), ElementsAreArray(expected));
    EXPECT_EQ(keys.Dword(kKey, "ErrorFlag"), 0x80000011u);
    EXPECT_EQ(keys.ValuesOf(kKey).size(), 1u);
}

TEST_F(SettingsStoreTest, AFailingWriteKeepsTheEarlierValuesAndSkipsTheLaterOnes) {
    PlayerSettings defaults;
    store.Load(defaults);  // all defaults stored
    // Set only after the load, which itself writes MovieSizeX as a missing value and would already
    // fail here.
    keys.FailWritesTo("MovieSizeX");
    keys.ClearLog();

    PlayerSettings s = Unusual();
    EXPECT_EQ(RaisedMessage([&] { store.SaveOptions(s, PlayerSettings{}); }), "'MovieSizeX' の設定に失敗しました");

    EXPECT_EQ(keys.Dword(kKey, "WinShowX"), static_cast<uint32_t>(-5));
    EXPECT_EQ(keys.Dword(kKey, "MovieShowY"), static_cast<uint32_t>(-8));
    // From the failing value on, the defaults of the first load remain, so the key holds a mix of
    // new and old values: a save is not undone as a whole.
    EXPECT_EQ(keys.Dword(kKey, "MovieSizeX"), 640u);
    EXPECT_EQ(keys.Dword(kKey, "MovieSizeY"), 480u);
    EXPECT_EQ(keys.Dword(kKey, "Play32"), 0u);
    EXPECT_EQ(keys.Calls().back(), "close");
    EXPECT_THAT(keys.Calls(), Not(::testing::Contains("set MovieSizeY=1")));
    EXPECT_EQ(keys.HandlesAlive(), 0);
}

TEST_F(SettingsStoreTest, EachOperationUsesItsOwnHandle) {
    PlayerSettings s;
    store.Load(s);
    store.SaveOptions(s, s);
    store.SaveErrorMask(s);
    EXPECT_EQ(keys.HandlesCreated(), 3);
    EXPECT_EQ(keys.HandlesAlive(), 0);
    EXPECT_EQ(std::count(keys.Calls().begin(), keys.Calls().end(), "close"), 3);
}

// Two running copies of the program: each has its own settings in memory and its own store
// object over the one per-user key.
class TwoCopiesTest : public ::testing::Test {
protected:
    // The first load writes the defaults and the second finds them, so both copies start with
    // equal settings and an ErrorFlag of 0.
    void SetUp() override {
        first.Load(inFirst);
        second.Load(inSecond);
    }
    FakeKeyBackendFactory keys;
    SettingsStore first{keys}, second{keys};
    PlayerSettings inFirst, inSecond;
};

TEST_F(TwoCopiesTest, ErrorsSilencedInEachCopyAreAllKept) {
    inFirst.ErrorFlag |= 1u << 4;
    first.SaveErrorMask(inFirst);
    // The second copy's memory holds only 0x04, because it loaded before the first one saved 0x10.
    // Its save has to combine its mask with the stored one, 0x04 | 0x10 = 0x14; writing its memory
    // alone would lose the first copy's bit.
    inSecond.ErrorFlag |= 1u << 2;
    second.SaveErrorMask(inSecond);
    EXPECT_EQ(keys.Dword(kKey, "ErrorFlag"), 0x14u);
    // Each copy's memory takes the mask it wrote; the first learns the second's bit at its next save.
    EXPECT_EQ(inFirst.ErrorFlag, 0x10u);
    EXPECT_EQ(inSecond.ErrorFlag, 0x14u);
    inFirst.ErrorFlag |= 1u << 1;
    first.SaveErrorMask(inFirst);
    EXPECT_EQ(keys.Dword(kKey, "ErrorFlag"), 0x16u);
    EXPECT_EQ(inFirst.ErrorFlag, 0x16u);
}

TEST_F(TwoCopiesTest, AMaskWhoseSaveFailedIsSavedWithTheNextOne) {
    keys.FailWritesTo("ErrorFlag");
    inFirst.ErrorFlag |= 1u << 4;
    EXPECT_EQ(RaisedMessage([&] { first.SaveErrorMask(inFirst); }), "'ErrorFlag' の設定に失敗しました");
    // A failed save must leave the bit in memory, since that is the only place from which a later
    // save can still store it.
    EXPECT_EQ(inFirst.ErrorFlag, 0x10u);  // silent for the rest of the run all the same
    EXPECT_EQ(keys.Dword(kKey, "ErrorFlag"), 0u);

    FakeKeyBackendFactory healthy;              // the same key, writable again
    healthy.PutDword(kKey, "ErrorFlag", 0x08);  // set meanwhile by another copy
    SettingsStore again(healthy);
    PlayerSettings fresh;
    again.Load(fresh);
    // Set by hand to the state of a copy that still carries an unsaved bit; the save must store
    // 0x08 | 0x10 | 0x01 = 0x19.
    fresh.ErrorFlag = 0x08 | 0x10 | 0x01;  // 0x10 left unsaved before, 0x01 new
    again.SaveErrorMask(fresh);
    EXPECT_EQ(healthy.Dword(kKey, "ErrorFlag"), 0x19u);
}

TEST(TwoCopies, AnOptionsSaveKeepsWhatTheOtherCopySavedUnlessTheUserChangedItToo) {
    struct Case {
        const char* what;
        bool otherSaves;        // the second copy saves its change first
        bool firstChangesSame;  // the first copy's user changes the same value as well
        int32_t firstInMemory;  // WinShowX in the first copy's memory when its dialog opens
        int32_t stored;         // WinShowX stored after both saves
    };
    // In the first and last rows the user left WinShowX alone and the stored value differs from
    // memory, yet the results are opposite: 100 is kept from the key, 33 is taken from memory.
    // What separates them is whether the stored value has changed since this copy loaded it. A
    // change by this copy's user, as in the second row, outweighs both.
    const std::vector<Case> cases = {
        {"the other copy's change, left alone here, stays", true, false, 0, 100},
        {"a change made here wins over the other copy's", true, true, 0, 7},
        {"nothing saved elsewhere: what this copy shows is saved", false, false, 0, 0},
        {"nothing saved elsewhere: a value placement put in memory is saved", false, false, 33, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeKeyBackendFactory keys;
        SettingsStore first(keys), second(keys);
        PlayerSettings inFirst, inSecond;
        first.Load(inFirst);
        second.Load(inSecond);
        if (c.otherSaves) {
            const PlayerSettings shown = inSecond;
            inSecond.WinShowX = 100;
            inSecond.KeyWait = true;
            second.SaveOptions(inSecond, shown);
        }
        inFirst.WinShowX = c.firstInMemory;
        // Taken after firstInMemory is set, so that value counts as shown to the user and not as
        // the user's change.
        const PlayerSettings shown = inFirst;
        inFirst.WinSizeX = 320;  // the first copy's own change
        if (c.firstChangesSame) inFirst.WinShowX = 7;
        // Leaves only the last save in the log, which the count and the positions below rely on.
        keys.ClearLog();
        first.SaveOptions(inFirst, shown);

        EXPECT_EQ(keys.Dword(kKey, "WinShowX"), static_cast<uint32_t>(c.stored));
        EXPECT_EQ(keys.Dword(kKey, "WinSizeX"), 320u);
        EXPECT_EQ(keys.Dword(kKey, "KeyWait"), c.otherSaves ? 1u : 0u);
        // Memory holds what was saved.
        EXPECT_EQ(inFirst.WinShowX, c.stored);
        EXPECT_EQ(inFirst.KeyWait, c.otherSaves);
        // Still the thirteen writes, in their order.
        EXPECT_EQ(keys.Calls().size(), 15u);
        // Entry 0 is the open, so the writes are entries 1 to 13 and the close is entry 14. rfind
        // with position 0 tests for a prefix, as the number written differs between cases.
        EXPECT_EQ(keys.Calls()[1].rfind("set WinShowX=", 0), 0u);
        EXPECT_EQ(keys.Calls()[13].rfind("set Play32=", 0), 0u);
    }
}

}  // namespace
}  // namespace selbrin
