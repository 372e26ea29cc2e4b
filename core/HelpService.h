#pragma once
#include <string>

namespace selbrin {

// The application's help system.
class HelpService {
public:
    virtual ~HelpService() = default;
    // Shows the contents page of the named help file (a bare name such as "selbrin.hlp").
    virtual void ShowContents(const std::string& helpFile) = 0;
};

}  // namespace selbrin
