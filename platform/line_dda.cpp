/*
 * Forwards the pointer-callback form to the template stepper.
 */
#include "platform/line_dda.h"

namespace plat {

void lineDDA(int x1, int y1, int x2, int y2, LineDDAProc proc, void* data)
{
    lineDDA(x1, y1, x2, y2, [&](int x, int y) { proc(x, y, data); });
}

} // namespace plat
