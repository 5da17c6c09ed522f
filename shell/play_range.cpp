/*
 * Turns the ticked play range into a start and length in frames; All and Source fall through to
 * the whole document, 0 to N.
 */
#include "shell/play_range.h"

namespace vx {

PlaySpan PlayRangeFor(PlayRangeKind range, SampleIndex N, SampleIndex S, SampleIndex L, SampleIndex F, SampleIndex V,
                      bool cursorAtStart)
{
    switch (range) {
    case PlayRangeKind::Selection:
        return {S, L};
    case PlayRangeKind::Visible:
        return {F, V};
    case PlayRangeKind::FromCursor:
        // With the cursor at the selection's end, N=1000, S=200, L=100 gives {300, 700}.
        return cursorAtStart ? PlaySpan{S, N - S} : PlaySpan{S + L, N - S - L};
    case PlayRangeKind::All:
    case PlayRangeKind::Source:
        break;
    }
    return {0, N};
}

} // namespace vx
