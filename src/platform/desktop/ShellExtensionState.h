#pragma once

namespace murmelo {

// Where Murmelo's GNOME Shell extension stands in this session, as the shell reports it.
// Each state has its own remedy: a new login helps only some of them.
enum class ShellExtensionState {
  notGnome,      // no GNOME session: nothing to say
  shellAbsent,   // GNOME Shell is not on the session bus
  notInstalled,  // neither the shell nor the data folders know it
  afterLogin,    // installed on disk since the shell started: read at the next login
  disabled,      // installed, switched off
  failed,        // the shell ran it and it threw
  wrongVersion,  // its metadata does not list this shell's version
  noAnswer,      // enabled, but its object does not answer
  ready,         // enabled and answering
};

}  // namespace murmelo
