#pragma once
// The engine reaches its host through the one live filter object.
class IHostAdapter;

// The host adapter of the live filter object; null while none exists (the
// engine then answers as a host without selection, files or layer would).
// Safe to call from render threads.
IHostAdapter* CurrentHostAdapter();
