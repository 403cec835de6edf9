// Writes every byte the presenter sends for the frame corpus (frame_corpus.h)
// into one file, style by style, and prints each style's total: two builds
// of the presenter send the same bytes when their files compare equal.
//
//   corpus_bytes FILE [--frames N]     N random frames on each terminal size (default 400)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/frame_corpus.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: corpus_bytes FILE [--frames N]\n", stderr);
        return 2;
    }
    int frames = 400;
    if (argc == 4 && std::string_view(argv[2]) == "--frames") frames = std::atoi(argv[3]);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "corpus_bytes: cannot write %s\n", argv[1]);
        return 2;
    }
    char folder[] = "/tmp/quilon-corpus-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fputs("corpus_bytes: cannot make a folder in /tmp\n", stderr);
        return 2;
    }
    const std::vector<std::vector<ExpectedScreen>> sessions = {
        expected_screens(standard_session(), folder),
        expected_screens(every_screen_session(), folder)};
    rmdir(folder);

    std::size_t all = 0, count = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const CorpusStyle& s : corpus_styles()) {
        std::fprintf(file, "\n== %s\n", s.name.c_str());
        std::size_t total = 0;
        compose_corpus(s.style, sessions, frames, [&](const CorpusFrame& f) {
            std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
            std::fputc('\n', file);
            total += f.bytes.size();
            ++count;
        });
        std::printf("%9zu  %s\n", total, s.name.c_str());
        all += total;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%9zu  in all, %zu frames, %.2f s\n", all, count, seconds);
    return std::fclose(file) == 0 ? 0 : 1;
}
