// mingw-w64 on 32-bit x86 unwinds C++ exceptions with DWARF tables, which every module
// registers with an unwinder when it loads, and an exception crosses modules only when every
// frame on its way is known to the one unwinder that carries it. HalvoInterface.dll carries
// its own unwinder (libgcc linked in, so that it needs no DLL beside it), and the compiler's
// start-up code registers the DLL's tables with the shared unwinder, libgcc_s_dw2-1.dll,
// instead of its own whenever the host has loaded that DLL. The linker sends the library's
// calls of the unwinder here (the --wrap options in HalvoInterface/CMakeLists.txt), and each
// goes to the unwinder that knows the library's frames: then a host of the shared unwinder
// sees its exceptions pass through the library as before, and every other host (static, or
// not C++ at all) the library's own exceptions stay inside it.
// (x64 unwinds through the system's tables and needs none of this.)
#if defined(__MINGW32__) && defined(__i386__)

#include <windows.h>

#include <unwind.h>

extern "C" {
// The library's own unwinder, the definitions the wrapped names stand for.
_Unwind_Reason_Code __real__Unwind_RaiseException(_Unwind_Exception* exception);
void __real__Unwind_Resume(_Unwind_Exception* exception);
_Unwind_Reason_Code __real__Unwind_Resume_or_Rethrow(_Unwind_Exception* exception);
void __real__Unwind_DeleteException(_Unwind_Exception* exception);
void* __real__Unwind_GetLanguageSpecificData(_Unwind_Context* context);
_Unwind_Ptr __real__Unwind_GetRegionStart(_Unwind_Context* context);
_Unwind_Ptr __real__Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInstruction);
void __real__Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value);
void __real__Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value);
_Unwind_Ptr __real__Unwind_GetDataRelBase(_Unwind_Context* context);
_Unwind_Ptr __real__Unwind_GetTextRelBase(_Unwind_Context* context);
}

namespace {

struct EhBases {
    void* tbase;
    void* dbase;
    void* func;
};
using FindFde = const void* (*)(void* pc, EhBases* bases);

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    // GetProcAddress gives every export as one generic function type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The shared unwinder when it holds this library's tables, else null. Which one holds them
// is settled when the library loads, and the start-up code keeps the shared one loaded as
// long as the library then: asked once.
HMODULE SharedUnwinder() {
    static const HMODULE shared = [] {
        HMODULE module = GetModuleHandleA("libgcc_s_dw2-1.dll");
        if (module == nullptr) return module;
        const auto find = Lookup<FindFde>(module, "_Unwind_Find_FDE");
        EhBases bases{};
        void* here = reinterpret_cast<void*>(&SharedUnwinder);
        return find != nullptr && find(here, &bases) != nullptr ? module : nullptr;
    }();
    return shared;
}

// The function `name` of the unwinder that knows the library's frames.
template <typename Function>
Function Pick(Function own, const char* name) {
    HMODULE shared = SharedUnwinder();
    if (shared == nullptr) return own;
    const Function found = Lookup<Function>(shared, name);
    return found != nullptr ? found : own;
}

}  // namespace

extern "C" {

_Unwind_Reason_Code __wrap__Unwind_RaiseException(_Unwind_Exception* exception) {
    return Pick(&__real__Unwind_RaiseException, "_Unwind_RaiseException")(exception);
}

void __wrap__Unwind_Resume(_Unwind_Exception* exception) {
    Pick(&__real__Unwind_Resume, "_Unwind_Resume")(exception);
}

_Unwind_Reason_Code __wrap__Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
    return Pick(&__real__Unwind_Resume_or_Rethrow, "_Unwind_Resume_or_Rethrow")(exception);
}

void __wrap__Unwind_DeleteException(_Unwind_Exception* exception) {
    Pick(&__real__Unwind_DeleteException, "_Unwind_DeleteException")(exception);
}

void* __wrap__Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
    return Pick(&__real__Unwind_GetLanguageSpecificData, "_Unwind_GetLanguageSpecificData")(context);
}

_Unwind_Ptr __wrap__Unwind_GetRegionStart(_Unwind_Context* context) {
    return Pick(&__real__Unwind_GetRegionStart, "_Unwind_GetRegionStart")(context);
}

_Unwind_Ptr __wrap__Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInstruction) {
    return Pick(&__real__Unwind_GetIPInfo, "_Unwind_GetIPInfo")(context, beforeInstruction);
}

void __wrap__Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value) {
    Pick(&__real__Unwind_SetGR, "_Unwind_SetGR")(context, index, value);
}

void __wrap__Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value) {
    Pick(&__real__Unwind_SetIP, "_Unwind_SetIP")(context, value);
}

_Unwind_Ptr __wrap__Unwind_GetDataRelBase(_Unwind_Context* context) {
    return Pick(&__real__Unwind_GetDataRelBase, "_Unwind_GetDataRelBase")(context);
}

_Unwind_Ptr __wrap__Unwind_GetTextRelBase(_Unwind_Context* context) {
    return Pick(&__real__Unwind_GetTextRelBase, "_Unwind_GetTextRelBase")(context);
}

}  // extern "C"

#endif
