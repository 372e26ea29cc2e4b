#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/Reports.h"
#include "core/support/CallLog.h"

namespace selbrin::test {

// Reports written to the shared log ("ShowError(4)", "ShowMessage(text)"). `whileShown` runs
// as if from inside the modal box, before the report returns.
class FakeReports : public Reports {
public:
    explicit FakeReports(CallLog& log) : log_(log) {}

    void ShowError(int32_t code) override {
        log_.Add("ShowError(" + std::to_string(code) + ")");
        if (whileShown) whileShown();
    }
    void ShowMessage(const std::string& text) override {
        log_.Add("ShowMessage(" + text + ")");
        if (whileShown) whileShown();
    }

    std::function<void()> whileShown;

private:
    CallLog& log_;
};

}  // namespace selbrin::test
