// The game's screens: the one place that knows every scene class.
#pragma once

// Installs one object of each screen in its slot of the frame's scene
// table.
void createScenes();
