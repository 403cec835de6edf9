// make_demo FILE: writes a demo saved-games file of nine slots of varied
// play (one empty, slot 8 in use), to try the editor on.
#include <cstdio>

#include "tools/fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo FILE\n");
        return 2;
    }
    static SaveSet set;
    make_demo_set(set);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(set.data(), sizeof set, 1, out) == 1;
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
