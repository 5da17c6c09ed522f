#pragma once
// Exception types of the speech documents and wave devices.

#include <stdexcept>
#include <string>

namespace vx {

// Errors of wave devices, buffers and wave files; the text is shown to the user as it stands.
class EWaveErr : public std::runtime_error {
public:
    explicit EWaveErr(const std::string& text) : std::runtime_error(text) {}
};

} // namespace vx
