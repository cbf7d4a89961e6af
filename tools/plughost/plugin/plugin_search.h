// Where plug-ins are looked for, and finding one by path or by name.
#pragma once

#include <string>
#include <vector>

namespace plughost {

// The folders in VST_PATH (separated by ':'), or without it ~/.vst,
// /usr/local/lib/vst and /usr/lib/vst.
std::vector<std::string> defaultFolders();

// Every .so below the folders (recursively), each file once, in folder order
// and sorted within a folder. Missing folders are skipped.
std::vector<std::string> findPluginFiles(const std::vector<std::string>& folders);

// A path as it is, else the plug-in in the default folders whose file name
// (without .so) or effect or product name is the text, ignoring case. Throws
// Failure when there is none.
std::string resolvePlugin(const std::string& text, double timeoutSeconds = 10.0);

}  // namespace plughost
