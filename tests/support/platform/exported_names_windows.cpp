/*
 * Reads a DLL's export names directly from its PE export directory after mapping it with
 * LoadLibraryExA. A file that cannot be loaded, or that has no export directory, gives an empty
 * list.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/support/platform/exported_names.h"

namespace plugtest::platform {

std::vector<std::string> exportedNames(const std::string& path) {
    std::vector<std::string> names;
    // Mapped as an image without running DllMain, so the export table sits
    // at its virtual addresses.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset from the DOS header to the NT headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        // AddressOfNames is an RVA to an array of NumberOfNames RVAs, each pointing to a
        // NUL-terminated name. Adding base to an RVA turns it into a pointer.
        const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
    }
    // Every name has already been copied into a std::string, so unmapping the image leaves the
    // result valid.
    FreeLibrary(module);
    return names;
}

}  // namespace plugtest::platform
