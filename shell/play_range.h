#pragma once
// Which samples the Play command plays, by the range ticked in the play menu.

#include "engine/wave_format.h"

namespace vx {

enum class PlayRangeKind { All, Selection, Visible, FromCursor, Source };

struct PlaySpan {
    SampleIndex Start = 0;
    SampleIndex Length = 0;
    bool operator==(const PlaySpan&) const = default;
};

// N frames, selection [S, S + L), view [F, F + V); cursorAtStart: the selection's active end is
// its start. Source is the analysed stretch, which only a spectrum window knows: it gives the
// whole document here.
PlaySpan PlayRangeFor(PlayRangeKind range, SampleIndex N, SampleIndex S, SampleIndex L, SampleIndex F, SampleIndex V,
                      bool cursorAtStart);

} // namespace vx
