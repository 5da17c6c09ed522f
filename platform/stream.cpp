/*
 * Gives every stream a size found by seeking. Implements MemoryStream over a byte buffer with a
 * cursor that may sit past the end: reads stop at the end, and writes beyond it grow the buffer.
 * writeWholeFile writes a file's contents through ReplacingFile and reports each failure as a
 * FileStreamError naming the path.
 */
#include "platform/stream.h"

#include "platform/replacing_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace plat {

std::int64_t Stream::size()
{
    // The saved position is restored, so size() leaves the cursor where it was.
    const std::int64_t pos = Seek(0, FromCurrent);
    const std::int64_t end = Seek(0, FromEnd);
    Seek(pos, FromBeginning);
    return end;
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(data_.size());
    if (count <= 0 || pos_ >= size)
        return 0;
    // For example, 10 bytes with pos_ at 7 and a count of 5 copy 3 bytes and leave pos_ at 10.
    count = std::min(count, size - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(count));
    pos_ += count;
    return count;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    if (pos_ + count > static_cast<std::int64_t>(data_.size()))
        data_.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
    pos_ += count;
    return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, std::uint16_t origin)
{
    std::int64_t target;
    switch (origin) {
    case FromBeginning:
        target = offset;
        break;
    case FromCurrent:
        target = pos_ + offset;
        break;
    case FromEnd:
        target = static_cast<std::int64_t>(data_.size()) + offset;
        break;
    default:
        return pos_;
    }
    // Targets before the start clamp to 0. Targets past the end are kept, so a later Write extends
    // the data from there.
    pos_ = std::max<std::int64_t>(0, target);
    return pos_;
}

void MemoryStream::setSize(std::int64_t size)
{
    data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)), 0);
    // A shrink below the cursor pulls pos_ back to the new end.
    pos_ = std::min<std::int64_t>(pos_, static_cast<std::int64_t>(data_.size()));
}

void MemoryStream::saveToFile(const std::string& path) const
{
    writeWholeFile(path, data_.data(), static_cast<std::int64_t>(data_.size()));
}

void writeWholeFile(const std::string& path, const void* data, std::int64_t size)
{
    std::optional<ReplacingFile> out;
    try {
        out.emplace(path, NewBytes{{data, size}});
    } catch (const SystemError& e) {
        throw FileStreamError("Cannot create file \"" + path + "\". " + e.code().message());
    }
    // The file ends where the new contents end: a file written in place would otherwise keep
    // the old file's tail, a new one the mark of its first bytes.
    int err = 0;
    // From here on, failures are kept as an errno value. Each step runs only if the previous one
    // succeeded, and a single message reports them.
    try {
        out->file().setSize(size);
    } catch (const SystemError& e) {
        err = e.code().value();
    }
    if (err == 0 && size > 0)
        err = out->file().writeAt(0, data, size);
    if (err == 0) {
        try {
            out->commit();
        } catch (const SystemError& e) {
            err = e.code().value();
        }
    }
    if (err != 0)
        throw FileStreamError("Error writing file \"" + path + "\". " + std::strerror(err));
}

std::int64_t MemoryStream::copyFrom(Stream& source, std::int64_t count)
{
    // A negative count copies everything from the source's position to its end.
    if (count < 0)
        count = source.size() - source.position();
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::int64_t copied = 0;
    while (copied < count) {
        const std::int64_t want = std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(chunk.size()));
        const std::int64_t got = source.Read(chunk.data(), want);
        // A short or failed read ends the copy early. The result is the number of bytes actually
        // copied.
        if (got <= 0)
            break;
        Write(chunk.data(), got);
        copied += got;
    }
    return copied;
}

} // namespace plat
