#ifndef HALVO_TESTS_WINDOWS_STANDIN_STANDIN_H
#define HALVO_TESTS_WINDOWS_STANDIN_STANDIN_H

// The controls of the stand-in winusb.dll, a test double for Wine, whose own winusb.dll ends
// the process at the first transfer. The stand-in plays the device's firmware behind the
// WinUSB functions the library calls, can be told to fail each of them, and records every
// call it gets.
#if defined(HALVO_STANDIN_BUILDING)
#  define HALVO_STANDIN_API __declspec(dllexport)
#else
#  define HALVO_STANDIN_API __declspec(dllimport)
#endif

extern "C" {

struct HalvoStandInSetup {
    int initResult;  // what WinUsb_Initialize returns; nonzero also hands out a handle
    int freeResult;  // what WinUsb_Free returns; 0 keeps the handle
    int faultInFree;                   // WinUsb_Free raises an access violation
    unsigned char faultInWrite[256];   // per command code: writing it raises an access violation
    unsigned char faultInRead[256];    // per command code: reading its reply raises one
    unsigned char throwInRead[256];    // per command code: reading its reply throws std::runtime_error
    unsigned char silent[256];         // per command code: no reply
    unsigned lateMs[256];              // per command code: the reply comes this long after the command
};

enum HalvoStandInFunction {
    kStandInInitialize = 1,
    kStandInFree,
    kStandInWritePipe,
    kStandInReadPipe,
    kStandInSetPipePolicy,
    kStandInFlushPipe,
};

struct HalvoStandInCall {
    int function;         // a HalvoStandInFunction
    void* handle;         // the device handle given to WinUsb_Initialize, else the interface handle
    unsigned char pipe;
    unsigned long length;  // a transfer's length, or a policy's value length
    unsigned long policy;  // a policy's type
    unsigned long value;   // a policy's value
    int overlapped;        // a transfer was given an OVERLAPPED
    unsigned char code;    // byte 0 of what was written or delivered
    int ok;                // what the call returned
};

// Reset: a new firmware with nothing queued, no handle, no pipe policy, no call recorded.
HALVO_STANDIN_API void HalvoStandInReset(const HalvoStandInSetup* setup);
// Configure: a new setup from the next call on; everything else stays.
HALVO_STANDIN_API void HalvoStandInConfigure(const HalvoStandInSetup* setup);
// How many calls were recorded; the first `capacity` of them are copied to `calls`.
HALVO_STANDIN_API int HalvoStandInCalls(HalvoStandInCall* calls, int capacity);
// Interface handles handed out and not freed.
HALVO_STANDIN_API int HalvoStandInLiveInterfaces();

}  // extern "C"

#endif
