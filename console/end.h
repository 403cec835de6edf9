// What the console image needs of the end that shows it: the real terminal
// (terminal.cpp) or the scripted end for tests (script.cpp). Exactly one end is
// attached at a time; screens never see this interface.
#pragma once

struct ConsoleEnd {
    int (*read_key)();        // show the image, then wait for one key byte
    bool (*key_waiting)();    // true when read_key would not wait
    void (*bell)();           // sound the bell
    bool (*display_usable)(); // can the 80 x 25 colour text mode be used here?
    void (*finish)();         // show the last image and give the device back
};

void console_attach_end(const ConsoleEnd* end);
