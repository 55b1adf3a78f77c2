// A child for the process runner tests: reports what it was given on standard output, one
// fact per line. "--exit=N" makes it end with status N, "--signal=N" end by signal N, and
// "--interrupt-parent" send SIGINT to its parent and wait to be stopped.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string linkTarget(const std::string& path) {
    char target[PATH_MAX] = {};
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[PATH_MAX] = {};
    std::printf("cwd: %s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    std::printf("stdin: %s\n", linkTarget("/proc/self/fd/0").c_str());

    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) {
                fds.push_back(std::atoi(entry->d_name));
            }
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    std::printf("fds:");
    for (int fd : fds) {
        std::printf(" %d", fd);
    }
    std::printf("\n");
    std::printf("pid: %d\n", static_cast<int>(getpid()));
    std::printf("pgid: %d\n", static_cast<int>(getpgrp()));

    int status = 0;
    int endingSignal = 0;
    bool interruptParent = false;
    for (int i = 0; i < argc; ++i) {
        std::printf("arg: %s\n", argv[i]);
        if (std::strncmp(argv[i], "--exit=", 7) == 0) {
            status = std::atoi(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--signal=", 9) == 0) {
            endingSignal = std::atoi(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--interrupt-parent") == 0) {
            interruptParent = true;
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "stderr: here\n");
    if (endingSignal != 0) {
        ::signal(endingSignal, SIG_DFL);
        ::raise(endingSignal);
    }
    if (interruptParent) {
        ::kill(getppid(), SIGINT);
        for (;;) {
            ::pause();
        }
    }
    return status;
}
