#pragma once
// The XMP toolkit's life in this process: initialised once, when the first
// metadata step needs it, and terminated after the last ImageIO is gone, so
// that it never ends while an ImageIO still holds metadata.
namespace XmpToolkit {
// An ImageIO came into being / is gone; the last one gone ends the toolkit.
void AddUser();
void RemoveUser();
// Initialises the toolkit unless it runs already; false when it cannot.
bool Initialize();
// Whether the toolkit is initialised now.
bool IsRunning();
}
