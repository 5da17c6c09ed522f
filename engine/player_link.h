#pragma once
// The program's one player as the documents see it. The audio layer implements it; documents
// only stop it before they touch their samples and hand themselves over for playing.

#include "platform/scoped_service.h"

namespace plat {
class Stream;
}

namespace vx {

class IPlayer {
public:
    virtual ~IPlayer() = default;
    virtual void Stop() = 0;
    virtual void Play(plat::Stream* stream, bool looped, bool copyStream, bool stopAtEnd) = 0;
};

// The player that SetPlayRange stops and Play plays on; null until the program sets one.
// SetProgramPlayer returns the player it replaced.
IPlayer* ProgramPlayer();
IPlayer* SetProgramPlayer(IPlayer* player);
using ScopedProgramPlayer = plat::ScopedService<&SetProgramPlayer>;

} // namespace vx
