// What the console image needs of the end that shows it: the real terminal
// (terminal.cpp) or the scripted end for tests (script.cpp). Exactly one end is
// attached at a time; screens never see this interface.
#pragma once

#include <cstdarg>
#include <string_view>

struct ConsoleEnd {
    int (*read_key)();        // show the image, then wait for one key byte
    bool (*key_waiting)();    // true when read_key would not wait
    void (*bell)();           // sound the bell
    bool (*display_usable)(); // can the 80 x 25 colour text mode be used here?
    // Show the last image and give the device back; where the device shows
    // the screen over the player's own output, tell the farewell (a fatal
    // message) again below it once the device is given back.
    void (*finish)(std::string_view farewell);
    // Told just before finish which fatal message ends the run: the format it
    // was made from and its arguments, for an end that tells the player in
    // words of its own what happened (the web page). Null for none.
    void (*fatal)(const char* format, va_list args) = nullptr;
};

void console_attach_end(const ConsoleEnd* end);
