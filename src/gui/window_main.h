// window_main.h - the About window of the graphical inspector.
#pragma once

// Draws the About window for the current frame. It is always shown and has
// no close box.
void window_main();
