// The page mapping calls the validator's page-protected buffers use, on
// Win32 virtual memory.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

#define PROT_NONE 0
#define PROT_READ 1
#define PROT_WRITE 2
#define MAP_PRIVATE 2
#define MAP_ANONYMOUS 0x20
#define MAP_FAILED (reinterpret_cast<void*>(-1))
#define _SC_PAGESIZE 30

// Anonymous private mappings only.
inline void* mmap(void*, std::size_t bytes, int protection, int, int, long) {
    void* memory = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE,
                                protection == PROT_NONE ? PAGE_NOACCESS : PAGE_READWRITE);
    return memory != nullptr ? memory : MAP_FAILED;
}

inline int munmap(void* address, std::size_t) { return VirtualFree(address, 0, MEM_RELEASE) ? 0 : -1; }

inline int mprotect(void* address, std::size_t bytes, int protection) {
    DWORD previous = 0;
    return VirtualProtect(address, bytes, protection == PROT_NONE ? PAGE_NOACCESS : PAGE_READWRITE, &previous) ? 0 : -1;
}

// The page size is the one value asked for.
inline long sysconf(int) {
    SYSTEM_INFO facts;
    GetSystemInfo(&facts);
    return long(facts.dwPageSize);
}
