/*
 * Builds RIFF/WAVE images in memory, writes and reads them as whole files, makes seeded sample
 * noise, and owns a temporary directory that is deleted with its contents on destruction.
 * WaveBytes writes a placeholder RIFF size and patches it at offset 4 once the whole length is
 * known. WaveLayout fields let tests declare sizes that disagree with the bytes, insert a chunk
 * before the data, or append trailing bytes.
 */
#include "engine/tests/wave_fixture.h"

#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

namespace vxtest {

namespace {
// Least significant byte first, as RIFF stores its sizes.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void putId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vx_doc_XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own mutable buffer.
    path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> WaveBytes(const vx::TPcmWaveFormat& format, const std::vector<std::uint8_t>& data,
                                    const WaveLayout& layout)
{
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    putU32(out, 0);
    putId(out, "WAVE");
    putId(out, "fmt ");
    putU32(out, 16);
    // The first 16 bytes of the format record become the fmt body, matching the 16 declared just
    // above.
    const auto* f = reinterpret_cast<const std::uint8_t*>(&format);
    out.insert(out.end(), f, f + 16);
    if (!layout.chunkBeforeData.empty()) {
        putId(out, "LIST");
        putU32(out, std::uint32_t(layout.chunkBeforeData.size()));
        out.insert(out.end(), layout.chunkBeforeData.begin(), layout.chunkBeforeData.end());
    }
    putId(out, "data");
    // A negative dataSize writes the real byte count; any other value is written as given, even if
    // the bytes disagree.
    putU32(out, std::uint32_t(layout.dataSize >= 0 ? layout.dataSize : std::int64_t(data.size())));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), layout.trailing.begin(), layout.trailing.end());
    // The RIFF size excludes the 8 bytes of "RIFF" and the size field itself: a 44-byte header
    // with 100 data bytes gives 136.
    const std::uint32_t riff = std::uint32_t(layout.riffSize >= 0 ? layout.riffSize : std::int64_t(out.size()) - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> NoiseSamples(vx::SampleIndex bytes, int blockAlign, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
    for (auto& b : out)
        b = blockAlign == 1 ? std::uint8_t(1 + gen() % 254) : std::uint8_t(gen());
    return out;
}

} // namespace vxtest
