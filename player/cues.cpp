// overlay-play cues: parses a SAMI file as the subtitle node does and prints its cues.
#include "commands.h"

namespace player {

int Cues(const Args&) { return Fail(EXIT_FAILURE_, "cues is not available yet"); }

} // namespace player
