#include "shell/play_range.h"

namespace vx {

tPlaySpan PlayRangeFor(tPlayRange range, SampleIndex N, SampleIndex S, SampleIndex L, SampleIndex F,
                       SampleIndex V, bool cursorAtStart)
{
    switch (range) {
    case tPlayRange::Selection:
        return {S, L};
    case tPlayRange::Visible:
        return {F, V};
    case tPlayRange::FromCursor:
        return cursorAtStart ? tPlaySpan{S, N - S} : tPlaySpan{S + L, N - S - L};
    case tPlayRange::All:
    case tPlayRange::Source:
        break;
    }
    return {0, N};
}

} // namespace vx
