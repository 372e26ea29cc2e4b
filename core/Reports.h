#pragma once
#include <cstdint>
#include <string>

namespace selbrin {

// How the program's rules tell the user something.
class Reports {
public:
    virtual ~Reports() = default;
    // A numbered error, unless the user has silenced it; returns when the report is closed.
    virtual void ShowError(int32_t code) = 0;
    // A simple message box (notice or media error); returns when it is closed. UTF-8 text.
    virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace selbrin
