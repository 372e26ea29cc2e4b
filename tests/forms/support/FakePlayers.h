#pragma once
// The main window's player factory for the window tests: fake players that know the movies
// added here and write their commands to one shared log.
#include <memory>
#include <string>
#include <vector>

#include "core/MediaPlayerFactory.h"
#include "core/support/CallLog.h"
#include "core/support/FakeMediaPlayer.h"

namespace selbrin::test {

class FakePlayers : public MediaPlayerFactory {
public:
    explicit FakePlayers(CallLog& log) : log_(log) {}
    std::unique_ptr<MediaPlayer> Create() override {
        auto player = std::make_unique<FakeMediaPlayer>(log_);
        for (const std::string& name : movies) player->AddMovie(name, 320, 240);
        last = player.get();
        return player;
    }
    std::vector<std::string> movies;
    FakeMediaPlayer* last = nullptr;

private:
    CallLog& log_;
};

// The movies a log shows played, in order: the names given to the player.
inline std::vector<std::string> MoviesPlayed(const CallLog& log) {
    const std::string prefix = "player.SetFileName(";
    std::vector<std::string> names;
    for (const std::string& call : log.calls)
        if (call.rfind(prefix, 0) == 0 && call.back() == ')')
            names.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
    return names;
}

}  // namespace selbrin::test
