// overlay-play play: decodes media and presents it through the chosen driver.
#include "commands.h"

namespace player {

int Play(const Args&) { return Fail(EXIT_FAILURE_, "play is not available yet"); }

} // namespace player
