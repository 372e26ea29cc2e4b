#pragma once
#include <string>
#include <vector>

namespace selbrin::test {

// One list of calls shared by several fakes, so a test can check their order across objects.
struct CallLog {
    std::vector<std::string> calls;
    void Add(std::string call) { calls.push_back(std::move(call)); }
    void Clear() { calls.clear(); }
};

}  // namespace selbrin::test
