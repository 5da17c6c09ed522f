#pragma once
// The exception of the numeric code (splines, transform). Its texts are fixed, not language texts.

#include <stdexcept>
#include <string>

namespace vx {

class EMathError : public std::runtime_error {
public:
    explicit EMathError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace vx
