// The one call of the POSIX dynamic-linking interface plughost makes outside
// the host kit: naming the library an address lies in, through the Win32
// module of that address.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

struct Dl_info {
    const char* dli_fname = nullptr;
    void* dli_fbase = nullptr;
    const char* dli_sname = nullptr;
    void* dli_saddr = nullptr;
};

// Fills dli_fname (a module's path, with '/' for the folders) and dli_fbase;
// no symbol names. Returns 0 when the address lies in no module.
inline int dladdr(const void* address, Dl_info* info) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return 0;
    static thread_local char path[MAX_PATH];
    if (GetModuleFileNameA(module, path, MAX_PATH) == 0) return 0;
    for (char* c = path; *c != 0; ++c)
        if (*c == '\\') *c = '/';
    info->dli_fname = path;
    info->dli_fbase = module;
    return 1;
}
