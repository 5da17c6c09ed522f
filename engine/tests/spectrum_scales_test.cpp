#include "engine/spectrum_scales.h"

#include <gtest/gtest.h>

TEST(SpectrumScales, Placeholder) { EXPECT_EQ(vx::KHzToBark(0), 0); }
