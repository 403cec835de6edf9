// The web end of the console: the console image painted in a web page, keys
// from the page's keyboard events and buttons. The page (web/page.js) does the
// painting; this end hands it the image whenever the program waits for a key
// and sleeps until a key comes. Built only into the web edition (emscripten):
// the page's side of the calls is web/library.js.
#pragma once

// Attaches the web end: called once at start, before anything is drawn.
void web_start();
