#include "platform/audio/RecordingPlayer.h"

// The player interface has a signal; this file gives its meta-object a home.
