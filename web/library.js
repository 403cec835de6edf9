// The page's side of the web end's calls (console/web.cpp), linked into the
// program with --js-library. Each hands over to the page object the page
// gave the program when it made it (Module.quilonPage, web/page.js).
mergeInto(LibraryManager.library, {
  quilon_web_show: function (image, column, row, tapRows) {
    Module['quilonPage'].show(HEAPU8.subarray(image, image + 4000), column, row, tapRows);
  },
  quilon_web_wait: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['quilonPage'].sleep(wakeUp);
    });
  },
  quilon_web_bell: function () {
    Module['quilonPage'].bell();
  },
  // The format is the program's own ASCII text; the numbers are int32.
  quilon_web_fatal: function (format, length, numbers, count) {
    Module['quilonPage'].fatal(String.fromCharCode.apply(null, HEAPU8.subarray(format, format + length)),
      Array.from(HEAP32.subarray(numbers >> 2, (numbers >> 2) + count)));
  },
  quilon_web_farewell: function (text, length) {
    Module['quilonPage'].farewell(HEAPU8.slice(text, text + length));
  },
});
