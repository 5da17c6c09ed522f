#pragma once
// The screen's pixel ratio a test run expects, as its test entry states it apart from the
// variable that sets the ratio (QT_SCALE_FACTOR): a run that lost that variable must fail, not
// pass at 100 %.

#include <QtGlobal>

namespace vxtest {

inline qreal ExpectedPixelRatio()
{
    bool ok = false;
    const qreal r = qEnvironmentVariable("VX_EXPECTED_PIXEL_RATIO").toDouble(&ok);
    return ok && r > 0 ? r : 1;
}

} // namespace vxtest
