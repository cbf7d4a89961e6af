// The two ways a command fails, told apart by their exit status.
#pragma once

#include <stdexcept>

namespace plughost {

// A command line that cannot be carried out as written: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Anything else that stops a command (a file, a plug-in, a value it refuses):
// exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A library that loads but has no plug-in entry point: some other shared
// library in a plug-in folder, which list names as such rather than broken.
struct NotAPlugin : Failure {
    using Failure::Failure;
};

}  // namespace plughost
