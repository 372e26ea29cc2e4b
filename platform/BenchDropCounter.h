#pragma once
#include <atomic>
#include <thread>

struct mpv_handle;

namespace selbrin {

// The benchmark's count of dropped frames (bench/): at the end of every file, one line
// "bench-drops vo=N decoder=M" on standard error, from mpv's counters as they last stood. A weak
// client of its own watches them, on a thread that mpv wakes only when a count changes, so the
// count costs the play next to nothing.
class BenchDropCounter {
public:
    explicit BenchDropCounter(mpv_handle* player);
    // Before the player's handle goes.
    ~BenchDropCounter();
    BenchDropCounter(const BenchDropCounter&) = delete;
    BenchDropCounter& operator=(const BenchDropCounter&) = delete;

private:
    void Run();

    mpv_handle* watcher_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace selbrin
