#pragma once
// Byte streams shaped like the platform's abstract stream: Read, Write and Seek are the
// primitives; position and size are derived from Seek.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

enum SeekOrigin : std::uint16_t { FromBeginning = 0, FromCurrent = 1, FromEnd = 2 };

class Stream {
public:
    virtual ~Stream() = default;
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, std::uint16_t origin) = 0;

    std::int64_t position() { return Seek(0, FromCurrent); }
    void setPosition(std::int64_t pos) { Seek(pos, FromBeginning); }
    std::int64_t size();
};

// A file that could not be created or written; the text names the file and the system's reason.
class FileStreamError : public std::runtime_error {
public:
    explicit FileStreamError(const std::string& text) : std::runtime_error(text) {}
};

// Writes `size` bytes to `path`, creating or overwriting it; raises FileStreamError.
void writeWholeFile(const std::string& path, const void* data, std::int64_t size);

// A growable stream in memory; used where a private copy of another stream is needed.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;

    // Copies `count` bytes of `source` from its current position (all that is left when count < 0).
    std::int64_t copyFrom(Stream& source, std::int64_t count = -1);
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    std::uint8_t* memory() { return data_.data(); }
    // New bytes are zero; the position is kept within the new size.
    void setSize(std::int64_t size);
    void saveToFile(const std::string& path) const;

private:
    std::vector<std::uint8_t> data_;
    std::int64_t pos_ = 0;
};

} // namespace plat
