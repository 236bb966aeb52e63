#pragma once

namespace lexaro {

// Call in main() before the QApplication is created. The engine's sandbox
// can't run as root and its GPU process has nothing to draw on without a
// display, so those are switched off there, unless the environment already
// chose. Also shares OpenGL contexts, which the engine requires.
void PrepareWebEngineEnvironment();

}  // namespace lexaro
