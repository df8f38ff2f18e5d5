// The fixed text of a recorded script: its head and its tail, in the normal
// and the legacy format.
//
// A recorded script is one anonymous function called with touch.init(0):
//
//   head        play speed and repeat count; in the normal format the RA()
//               collector of timed actions, in the legacy format a copy of
//               `sys` whose sleeps follow the play speed and the opening of
//               the local function `actions`
//   event lines written while recording (event_script.h)
//   tail        in the normal format the player that waits for each action's
//               time and calls it; in the legacy format the end of `actions`;
//               then the repeat loop, and the previous orientation restored
//
// The text is the recorder's file format: scripts saved by earlier versions
// and the tools that read them rely on it byte for byte.

#pragma once

#include <string>

namespace znt::recorder {

enum class ScriptFormat { Normal, Legacy };

// The head, written once when recording starts.
[[nodiscard]] std::string scriptHead(ScriptFormat format);
// The tail, written once when recording finishes.
[[nodiscard]] std::string scriptTail(ScriptFormat format);

}  // namespace znt::recorder
