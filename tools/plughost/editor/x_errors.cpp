/*
 * Replaces Xlib's error handler with one that records errors instead of printing them and exiting.
 * It keeps the first error on the connection marked as plughost's own apart from the first on any
 * other connection. The kept lines and the saved handler live in file-scope variables, so
 * constructing a trap clears both lines and destroying it puts back the handler it replaced.
 */
#include "editor/x_errors.h"

#include <cstdio>
#include <string>

#include <X11/Xlib.h>

namespace plughost {

namespace {

// One trap at a time: Xlib's handler is one for the whole process.
Display* ownDisplay = nullptr;
XErrorHandler previous = nullptr;
std::string ownError, otherError;

int keepError(Display* display, XErrorEvent* event) {
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    char request[80] = "";
    const std::string code = std::to_string(static_cast<int>(event->request_code));
    XGetErrorDatabaseText(display, "XRequest", code.c_str(), "", request, sizeof request);
    std::string line = std::string(text) + " from " + (request[0] != '\0' ? std::string(request) : "request " + code);
    // Request codes of 128 and up belong to extensions, where the minor code tells the actual
    // request.
    if (event->request_code >= 128) line += " (minor " + std::to_string(static_cast<int>(event->minor_code)) + ")";
    std::string& kept = display == ownDisplay ? ownError : otherError;
    // Later errors are dropped until the line is taken, so each take reports the first error.
    if (kept.empty()) kept = line;
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* own) {
    ownDisplay = own;
    ownError.clear();
    otherError.clear();
    previous = XSetErrorHandler(&keepError);
}

// Errors kept before this call stay on the side they were sorted to.
void XErrorTrap::setOwn(Display* own) { ownDisplay = own; }

XErrorTrap::~XErrorTrap() {
    XSetErrorHandler(previous);
    ownDisplay = nullptr;
}

std::string XErrorTrap::takeOwn() {
    std::string line;
    // The swap empties the kept line, so the next error after a take is kept again.
    line.swap(ownError);
    return line;
}

std::string XErrorTrap::takeOthers() {
    std::string line;
    line.swap(otherError);
    return line;
}

}  // namespace plughost
