// Start-up and shutdown of the engine library.
#pragma once
#include <cstdint>

namespace cv {

// The host program's tool: CORVANTIS_TOOL (0..17) when set, else the tool
// whose short file name is the program's name, else the tool the settings
// store set when it loaded.
uint8_t HostProgramTool();
// Run when the library is loaded and unloaded.
void StartEngine();
void StopEngine();

}  // namespace cv
