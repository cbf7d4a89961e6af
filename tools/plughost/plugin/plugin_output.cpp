/*
 * Points descriptor 1 at standard error while the object lives, flushing the C++ and C buffers
 * before each switch so earlier text reaches the real standard output.
 */
#include "plugin/plugin_output.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace plughost {

PluginOutputToStderr::PluginOutputToStderr(bool active) {
    if (!active) return;
    std::cout.flush();
    std::fflush(stdout);
    // A failed dup leaves savedStdout at -1, so nothing is redirected and the destructor does
    // nothing.
    savedStdout = dup(STDOUT_FILENO);
    if (savedStdout >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
}

PluginOutputToStderr::~PluginOutputToStderr() {
    if (savedStdout < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
}

}  // namespace plughost
