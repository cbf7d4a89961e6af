/*
 * Starts Xvfb as a child process that chooses a free display number itself and writes it down a
 * pipe. The constructor reads that number into ":N", and the destructor ends the server and waits
 * for it. When the pipe, the fork or the exec fails, or the server closes the pipe before a
 * newline, the name stays empty.
 */
#include "editor/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plughost {

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& options) {
    int ends[2];
    if (pipe(ends) != 0) return;
    // The argument list is made before the fork: the child only calls what is
    // safe there.
    const std::string descriptor = std::to_string(ends[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", descriptor, "-nolisten",
                                      "tcp",  "-screen",    "0",        "1280x1024x24"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    server = fork();
    if (server == 0) {
        // The kernel sends the server SIGKILL when this process dies, even if the destructor never
        // runs.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        // The server's own messages would break plughost's one-line errors.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
        execvp("Xvfb", arguments.data());
        _exit(127);
    }
    // The parent closes its copy of the write end so that a server that never writes a number
    // gives end of file instead of a hang.
    close(ends[1]);
    std::string number;
    char c;
    while (server > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty()) name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

}  // namespace plughost
