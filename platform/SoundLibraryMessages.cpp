/*
 * Installs an empty variadic handler as libasound's error handler, so each message is discarded
 * unformatted.
 */
#include "platform/SoundLibraryMessages.h"

#include <alsa/asoundlib.h>

namespace selbrin {

namespace {

void DropMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceSoundLibraryMessages() { snd_lib_error_set_handler(DropMessage); }

}  // namespace selbrin
