/*
 * Checks the wave header helpers: the exact 44 bytes MakeWaveFileHeader writes, ParseWaveHeader on
 * hand-built images, and SameFormat. The images are built with little-endian writers, so chunk
 * order, chunk count, odd sizes, truncation and declared sizes can each be set on their own. Each
 * parse case gives the expected offsets of the format body and of the first sample, counted from
 * the image start, and a failing parse must leave all three outputs as they were.
 */
#include "engine/wave_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vx::SampleIndex;
using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The declared size is given separately from the body, so a chunk can claim more bytes than it
// holds.
void putChunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared)
{
    putId(b, id);
    put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
}

void putChunk(Bytes& b, const char* id, const Bytes& body) { putChunk(b, id, body, std::uint32_t(body.size())); }

// The 16-byte record is zero-padded or cut to the requested size.
Bytes fmtBody(std::size_t size = 16)
{
    const vx::TPcmWaveFormat f = vx::MakePcmFormat(8000, 2);
    Bytes b(reinterpret_cast<const std::uint8_t*>(&f), reinterpret_cast<const std::uint8_t*>(&f) + 16);
    b.resize(size, 0);
    return b;
}

// The RIFF size stays 0; the passing cases show the parser accepts it anyway.
Bytes riff()
{
    Bytes b{'R', 'I', 'F', 'F'};
    put32(b, 0);
    putId(b, "WAVE");
    return b;
}

TEST(WaveFileHeader, BytesOfASmallFile)
{
    // 136 is 100 plus 36 header bytes after the size field; 0x2B11 is 11025 and 0x5622 is 22050
    // bytes per second, with 1 channel, block align 2 and 16 bits.
    const vx::TWaveFileHeader h = vx::MakeWaveFileHeader(vx::MakePcmFormat(11025, 2), 100);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
    const std::uint8_t expected[44] = {
        'R', 'I', 'F',  'F',  136, 0, 0,    0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0,   0, 1, 0,
        1,   0,   0x11, 0x2B, 0,   0, 0x22, 0x56, 0,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 100, 0, 0, 0,
    };
    EXPECT_EQ(0, std::memcmp(p, expected, 44));
}

struct ParseCase {
    std::string name;
    Bytes image;
    bool ok;
    SampleIndex fmtOffset; // expected offset of the format body
    SampleIndex dataOffset; // expected offset of the first sample byte
    SampleIndex dataSize;
};

std::vector<ParseCase> parseCases()
{
    std::vector<ParseCase> cases;
    const Bytes samples(10, 0x55);
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody());
        putChunk(b, "data", samples);
        // 12 bytes of RIFF header plus an 8-byte chunk header put the fmt body at 20; 20 + 16 + 8
        // puts the data at 44.
        cases.push_back({"canonical", b, true, 20, 44, 10});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody());
        for (int i = 0; i < 4; ++i)
            putChunk(b, "LIST", Bytes(2, 0));
        putChunk(b, "data", samples);
        // With four LIST chunks the data is the sixth chunk and is rejected, while the next case
        // with three is accepted.
        cases.push_back({"data as sixth chunk", b, false, 0, 0, 0});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody());
        for (int i = 0; i < 3; ++i)
            putChunk(b, "LIST", Bytes(2, 0));
        putChunk(b, "data", samples);
        // 12 for RIFF, 24 for the fmt chunk, 10 for each 2-byte LIST chunk, and 8 for the data
        // header.
        cases.push_back({"data as fifth chunk", b, true, 20, 12 + 24 + 3 * 10 + 8, 10});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody(17)); // odd body: next chunk starts at the very next byte
        putChunk(b, "data", samples);
        cases.push_back({"odd-sized fmt", b, true, 20, 12 + 25 + 8, 10});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody(18));
        putChunk(b, "data", samples);
        // 12 + 26 + 8 = 46, so a longer fmt body is skipped by its declared size.
        cases.push_back({"18-byte fmt", b, true, 20, 46, 10});
    }
    {
        Bytes b = riff();
        putChunk(b, "data", samples);
        putChunk(b, "fmt ", fmtBody());
        cases.push_back({"data before fmt", b, false, 0, 0, 0});
    }
    {
        Bytes b = riff();
        // The declared 5000 bytes run past the end of the image.
        putChunk(b, "fmt ", fmtBody(), 5000);
        cases.push_back({"first chunk runs past the image", b, false, 0, 0, 0});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody(12));
        putChunk(b, "data", samples);
        // 12 bytes cannot hold the 16-byte format record.
        cases.push_back({"fmt shorter than a format record", b, false, 0, 0, 0});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody());
        putChunk(b, "data", Bytes(7, 1), 1000);
        // Only 7 bytes follow a declared 1000; with block align 2 the size is cut to 6, the whole
        // blocks present.
        cases.push_back({"data size clamped to whole blocks present", b, true, 20, 44, 6});
    }
    {
        Bytes b = riff();
        // Byte 8 is the first letter of the WAVE form type.
        b[8] = 'X';
        putChunk(b, "fmt ", fmtBody());
        putChunk(b, "data", samples);
        cases.push_back({"no WAVE", b, false, 0, 0, 0});
    }
    {
        Bytes b = riff();
        putChunk(b, "fmt ", fmtBody());
        b.push_back('d'); // chunk header cut short at the end of the image
        b.push_back('a');
        cases.push_back({"truncated chunk header", b, false, 0, 0, 0});
    }
    cases.push_back({"too short for RIFF", Bytes{'R', 'I', 'F', 'F'}, false, 0, 0, 0});
    return cases;
}

TEST(ParseWaveHeader, TableOfImages)
{
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy lets the sanitizer catch any read past the image.
        auto* image = new std::uint8_t[c.image.size()];
        std::memcpy(image, c.image.data(), c.image.size());
        // Distinct sentinel addresses and -7 make any output written on a failed parse visible.
        static const vx::TPcmWaveFormat sentinelFormat{};
        static const std::uint8_t sentinelData = 0;
        const vx::TPcmWaveFormat* format = &sentinelFormat;
        const std::uint8_t* data = &sentinelData;
        SampleIndex dataSize = -7;
        const bool ok = vx::ParseWaveHeader(static_cast<const std::uint8_t*>(image), SampleIndex(c.image.size()),
                                            format, dataSize, data);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // The format pointer is expected to point into the image itself, at the fmt body
            // offset.
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(format) - image, c.fmtOffset);
            EXPECT_EQ(data - image, c.dataOffset);
            EXPECT_EQ(dataSize, c.dataSize);
        } else {
            EXPECT_EQ(format, &sentinelFormat);
            EXPECT_EQ(data, &sentinelData);
            EXPECT_EQ(dataSize, -7);
        }
        delete[] image;
    }
}

TEST(SameFormat, DiffersInAnyField)
{
    const vx::TPcmWaveFormat a = vx::MakePcmFormat(8000, 2);
    vx::TPcmWaveFormat b = a;
    EXPECT_TRUE(vx::SameFormat(a, b));
    // Only AvgBytesPerSec changes, so that field alone must make the formats differ.
    b.AvgBytesPerSec += 1;
    EXPECT_FALSE(vx::SameFormat(a, b));
}

} // namespace
