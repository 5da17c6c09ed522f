#include "platform/stream.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStream, WriteSeekReadRoundTrip)
{
    plat::MemoryStream s;
    const char text[] = "abcdef";
    EXPECT_EQ(s.Write(text, 6), 6);
    EXPECT_EQ(s.size(), 6);
    EXPECT_EQ(s.position(), 6);
    s.setPosition(2);
    char out[8] = {};
    EXPECT_EQ(s.Read(out, 10), 4);
    EXPECT_STREQ(out, "cdef");
    EXPECT_EQ(s.Read(out, 1), 0);
}

TEST(MemoryStream, CopyFromTakesTheRestOfTheSource)
{
    plat::MemoryStream src;
    src.Write("0123456789", 10);
    src.setPosition(3);
    plat::MemoryStream copy;
    EXPECT_EQ(copy.copyFrom(src), 7);
    EXPECT_EQ(copy.bytes().front(), '3');
    EXPECT_EQ(copy.bytes().size(), 7u);
}

} // namespace
