#pragma once
// The engine's exception types, and how an exception is told to the user.

#include "engine/text_lookup.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace vx {

// Errors of wave devices, buffers and wave files; the text is shown to the user as it stands.
class EWaveErr : public std::runtime_error {
public:
    explicit EWaveErr(const std::string& text) : std::runtime_error(text) {}
};

// Fewer than four analysis frames fit into the segment.
class EWaveDataLengthErr : public std::runtime_error {
public:
    explicit EWaveDataLengthErr(const std::string& text) : std::runtime_error(text) {}
};

// The exception of the numeric code (splines, transform). Its texts are fixed, not language
// texts, and only a fault of the program raises one.
class EMathError : public std::runtime_error {
public:
    explicit EMathError(const std::string& text) : std::runtime_error(text) {}
};

// Raised by ShowWaitIndicator when the user cancelled; carries no text.
class ECancelWaitIndicator : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

// A fault of the program rather than of the user's file or action: a broken precondition
// (std::logic_error and its kin) or a numeric error.
inline bool IsProgramFault(const std::exception& e)
{
    return dynamic_cast<const std::logic_error*>(&e) != nullptr || dynamic_cast<const EMathError*>(&e) != nullptr;
}

// The text an error box shows for `e`: its own text, or for a fault of the program the
// "InternalError" text, with the detail written to stderr for the report.
inline std::string UserErrorText(const std::exception& e)
{
    if (!IsProgramFault(e))
        return e.what();
    std::fprintf(stderr, "internal error: %s\n", e.what());
    return LngText("InternalError");
}

} // namespace vx
