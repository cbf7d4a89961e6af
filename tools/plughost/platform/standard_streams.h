// Standard input and output carrying audio ("-" for a file): a private
// scratch file to hold a stream's bytes, and the streams' raw bytes. One
// implementation per platform.
#pragma once

namespace plughost {

// A new empty file for reading and writing that no other process sees and
// that disappears when closed (or when the process ends, however it ends).
// Returns -1 with errno set when none can be made.
int openScratchFile();

// The descriptor passes bytes unchanged (no line-end translation).
void useBinaryMode(int descriptor);

// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process, so the failure is reported.
void reportBrokenPipes();

}  // namespace plughost
