// The hot-key module KeyTrapper.so: what it exports. The desktop program loads it from its
// program folder; a missing module or export means the program runs without a hot key.
#pragma once

extern "C" {

// Answers of KeyTrapperStart.
enum {
  KEYTRAPPER_GRABBED = 0,
  KEYTRAPPER_NO_KEY = 1,      // "None", or a name that is not F1 .. F12
  KEYTRAPPER_NO_DISPLAY = 2,  // no X server to grab on (Wayland, no DISPLAY, cannot connect)
  KEYTRAPPER_KEY_TAKEN = 3,   // another program holds the key
  KEYTRAPPER_BUSY = 4,        // already started
  KEYTRAPPER_FAILED = 5,
};

// Grabs `keyName` ("F1" .. "F12") on the X display's root window and calls `onKey(context)`, on
// the module's own thread, each time it is pressed. 0 when the key is grabbed.
__attribute__((visibility("default"))) int KeyTrapperStart(const char* keyName, void (*onKey)(void* context), void* context);
// Releases the key; no call of `onKey` runs or follows once this returns.
__attribute__((visibility("default"))) void KeyTrapperStop(void);

}
