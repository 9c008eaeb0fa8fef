#pragma once
// Shows what a software 3-D device presents in a window of this layer: the
// presented pixels are stretched into the window's surface (nearest pixel),
// and the window then shows them on its own thread, like a painted area.
// Until it is installed, devices keep their presents to themselves.

namespace ui {

// Idempotent; any thread.
void InstallDirect3DWindowPort();

} // namespace ui
