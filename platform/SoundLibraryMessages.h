#pragma once

namespace selbrin {

// libasound (ALSA), which the player loads for sound, writes its own diagnostics to standard
// error: on a machine with no sound server and no sound card, eight lines for each movie with
// sound ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" and so on), while the
// movie plays on without sound as it should. Its message handler is one for the whole process;
// this one drops them. The player's own failures still reach the program through libmpv.
void SilenceSoundLibraryMessages();

}  // namespace selbrin
