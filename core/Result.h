#pragma once
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace selbrin {

// What became of an operation that can fail: ok, or failed with a message for people that says
// what failed and why, and the system's error code where a failed system call is the cause.
// Callers decide on ok() and code(), never on the message's words. A function that also makes
// something gives it through a pointer it is passed, set only when the result is ok.
// (Not named Status: Xlib defines Status as a macro, in every file that talks to the X server.)
class [[nodiscard]] Result {
public:
    Result() = default;  // ok
    static Result Ok() { return {}; }
    static Result Failed(std::string message) { return Result(std::move(message), {}); }
    // "what: the code's own description", e.g. "writing the file: No space left on device".
    static Result Failed(const std::string& what, std::error_code code) {
        return Result(what + ": " + code.message(), code);
    }
    // The same for the errno a system call has just left.
    static Result FromErrno(const std::string& what) {
        return Failed(what, std::error_code(errno, std::system_category()));
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& message() const { return message_; }
    std::error_code code() const { return code_; }  // none unless a system call failed

    // The same failure told after where it happened: "context: message". Ok stays ok.
    Result Within(const std::string& context) const { return ok() ? *this : Result(context + ": " + message_, code_); }

private:
    Result(std::string message, std::error_code code) : failed_(true), message_(std::move(message)), code_(code) {}

    bool failed_ = false;
    std::string message_;
    std::error_code code_;
};

}  // namespace selbrin
