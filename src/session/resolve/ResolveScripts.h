#pragma once

#include <string_view>

// The two Python scripts that talk to DaVinci Resolve, built into the program
// from the files in resolve/scripts (one shared job runner, a head and a tail
// each). The texts never change while the program runs: everything a run
// needs travels as separate arguments or in the job file.
namespace kn::ResolveBridge {

// Run from outside Resolve with python3 -I, the mode and the job path.
std::string_view directScriptText();
// Installed into Resolve's Scripts menu; reads the job from the hand-off folder.
std::string_view menuScriptText();

} // namespace kn::ResolveBridge
