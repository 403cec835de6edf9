// A folder of its own for each run of the session benchmark, made in /tmp
// and removed with the files the run left in it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct RunFolder {
    std::string path; // empty when it could not be made
    RunFolder() {
        char name[] = "/tmp/quilon-session-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~RunFolder() {
        if (path.empty()) return;
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") unlink((path + "/" + name).c_str());
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};
