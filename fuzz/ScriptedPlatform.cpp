// The answers, each read from the input when the device object asks (0, and the end of the
// input, is always the healthy answer; past the end there is one device, at index 0):
//
//   EnumerateInterface   found: 0 yes, 1 raise an error, else no;  last error: 0, 1 = 259, else as is
//   HardwareIdSize       0 ours, 1 another product, 2 size 0, 3 unallocatable, else raw: size byte
//   ReadHardwareId       0 true, else false; raw: then the content bytes
//   InterfaceDetailSize  0 a good detail, 1 size 0, 2 unallocatable, else raw: size byte
//   ReadInterfaceDetail  0 true, else false; raw: path offset (255 huge, 254 = size), content
//   OpenPath             0 opens, 1 busy (170), 2 access denied (5), 3 not found (2), else that code
//   StartInterface       returns 0 -> 1, 1 -> 0, 2 -> -1, else that value
//   WritePipe            0 success, 1 failure, 2 access violation, 3 raise an error, else
//                        success with that many bytes (mod 65)
//   ReadPipe             outcome: 0 success, 1 failure, 2 access violation, 3 raise an error,
//                        4 time-out, 5 halted, 6 gone; length: 0 -> 64, else mod 65; reply: 0
//                        the right code (a valid line for 0x20), 1 the right code, 2 all raw;
//                        then a body length (mod 64) and the body
//   DrainPipe            (a resync's reads) 0 nothing waits (time-out), 1 halted, else a
//                        packet of that first byte
//   ClearHalt            0 success, else failure
//   CloseDevice, FreeInterface   0 success, 1 failure, 2 access violation, else success
#include "ScriptedPlatform.h"

#include "Check.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace halvo_fuzz {
namespace {

// Far beyond what any allocator grants, so that asking for it fails at once instead of
// eating the fuzzer's memory.
constexpr std::size_t kUnallocatable = std::numeric_limits<std::size_t>::max() - 4096;
constexpr std::size_t kPathOffset = 4;

// Lists of zero-terminated strings, ended by an empty one.
const std::u16string kOurHardwareId = u"USB\\VID_04D8&PID_00DF&REV_0100" + std::u16string(2, u'\0');
const std::u16string kOtherHardwareId = u"USB\\VID_04D8&PID_00E0&REV_0100" + std::u16string(2, u'\0');
const std::u16string kPath(u"\\\\?\\usb#vid_04d8&pid_00df#fuzz#{a7814b47-27c1-11dd-bd0b-0800200c9a66}");

std::size_t Bytes(const std::u16string& text) { return text.size() * sizeof(char16_t); }

// The zero-terminated UTF-16 string at offset, cut at the end of the buffer.
std::u16string StringIn(const void* buffer, std::size_t size, std::size_t offset) {
    std::u16string text;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t at = offset; at <= size && size - at >= 2; at += 2) {
        const auto unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool NamesOurDevice(std::u16string id) {
    for (char16_t& c : id)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return id.find(u"vid_04d8&pid_00df") != std::u16string::npos;
}

Outcome ReleaseAnswer(std::uint8_t b) {
    if (b == 1) return Outcome::Failure;
    if (b == 2) return Outcome::AccessViolation;
    return Outcome::Success;
}

// How many leading bytes each command defines; the rest must be 0.
std::size_t DefinedBytes(std::uint8_t code) {
    switch (code) {
        case 0x20:
        case 0x24:
        case 0xD2:
        case 0xD6: return 1;
        case 0xD4:
        case 0xD8: return 2;
        case 0xD0: return 7;
        default: return 0;
    }
}

}  // namespace

ScriptedPlatform::~ScriptedPlatform() = default;

void ScriptedPlatform::BeginCall() {
    calls = 0;
    exchanges.clear();
    discoveries.clear();
    resyncs = 0;
    resyncAnswered = false;
    inResync = false;
    waitOnly = false;
}

void ScriptedPlatform::EndCall() const {
    FUZZ_CHECK(liveSet == nullptr);  // every discovery handed its set back
    FUZZ_CHECK(!readPending);        // no write without its read
    FUZZ_CHECK(opened == nullptr);   // every opened device was started or released
}

void ScriptedPlatform::CheckNothingForgotten() const {
    for (const auto& h : handles) FUZZ_CHECK(h.second.tried);
}

void* ScriptedPlatform::NewHandle(bool device) {
    tokens.push_back(std::make_unique<char>());
    void* handle = tokens.back().get();
    handles[handle] = HandleState{device};
    return handle;
}

DiscoveryRecord& ScriptedPlatform::Discovery() {
    FUZZ_CHECK(!discoveries.empty());
    return discoveries.back();
}

DeviceSet ScriptedPlatform::CreateDeviceSet() {
    ++calls;
    FUZZ_CHECK(liveSet == nullptr);
    tokens.push_back(std::make_unique<char>());
    liveSet = tokens.back().get();
    return liveSet;
}

void ScriptedPlatform::DestroyDeviceSet(DeviceSet set) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    liveSet = nullptr;
}

EnumerationResult ScriptedPlatform::EnumerateInterface(DeviceSet set, std::int32_t index) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    // Past the end of the input the platform has one healthy device, at index 0.
    const std::uint8_t found = input.Empty() ? (index == 0 ? 0 : 2) : input.Byte();
    if (found == 1) throw ScriptedError();
    const std::uint8_t error = input.Byte();
    discoveries.emplace_back();
    DiscoveryRecord& d = discoveries.back();
    d.index = index;
    d.found = found == 0;
    d.lastError = error == 1 ? kErrorNoMoreItems : error;
    enumeratedIndex = index;
    return {d.found, d.lastError};
}

void ScriptedPlatform::SelectDeviceRecord(DeviceSet set, std::int32_t index) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    FUZZ_CHECK(index == enumeratedIndex);
    FUZZ_CHECK(Discovery().found && Discovery().lastError != kErrorNoMoreItems);
}

std::size_t ScriptedPlatform::HardwareIdSize(DeviceSet set) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    const std::uint8_t kind = input.Byte();
    hardwareIdContent = Content::Raw;
    switch (kind) {
        case 0:
            hardwareIdContent = Content::Ours;
            hardwareIdSize = Bytes(kOurHardwareId);
            break;
        case 1:
            hardwareIdContent = Content::OtherProduct;
            hardwareIdSize = Bytes(kOtherHardwareId);
            break;
        case 2: hardwareIdSize = 0; break;
        case 3:
            hardwareIdSize = kUnallocatable;
            Discovery().hardwareIdNoMemory = true;
            break;
        default: hardwareIdSize = input.Byte(); break;
    }
    return hardwareIdSize;
}

bool ScriptedPlatform::ReadHardwareId(DeviceSet set, void* buffer, std::size_t size) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    FUZZ_CHECK(buffer != nullptr && size != 0 && size == hardwareIdSize);
    const bool ok = input.Byte() == 0;
    switch (hardwareIdContent) {
        case Content::Ours: std::memcpy(buffer, kOurHardwareId.data(), size); break;
        case Content::OtherProduct: std::memcpy(buffer, kOtherHardwareId.data(), size); break;
        case Content::Raw: input.Take(buffer, size); break;
    }
    if (ok) Discovery().hardwareIdMatches = NamesOurDevice(StringIn(buffer, size, 0));
    return ok;
}

std::size_t ScriptedPlatform::InterfaceDetailSize(DeviceSet set) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    Discovery().detailAsked = true;
    expectedPath.clear();
    const std::uint8_t kind = input.Byte();
    detailContent = Content::Raw;
    switch (kind) {
        case 0:
            detailContent = Content::Ours;
            detailSize = kPathOffset + Bytes(kPath) + 2;
            break;
        case 1: detailSize = 0; break;
        case 2:
            detailSize = kUnallocatable;
            Discovery().detailNoMemory = true;
            break;
        default: detailSize = input.Byte(); break;
    }
    return detailSize;
}

bool ScriptedPlatform::ReadInterfaceDetail(DeviceSet set, void* buffer, std::size_t size,
                                           std::size_t* pathOffset) {
    ++calls;
    FUZZ_CHECK(set != nullptr && set == liveSet);
    FUZZ_CHECK(buffer != nullptr && pathOffset != nullptr && size != 0 && size == detailSize);
    const bool ok = input.Byte() == 0;
    std::size_t offset = kPathOffset;
    if (detailContent == Content::Ours) {
        std::memset(buffer, 0, size);
        std::memcpy(static_cast<std::uint8_t*>(buffer) + kPathOffset, kPath.data(), Bytes(kPath));
    } else {
        const std::uint8_t o = input.Byte();
        offset = o == 255 ? std::numeric_limits<std::size_t>::max() - 1 : o == 254 ? size : o;
        input.Take(buffer, size);
    }
    if (!ok) return false;
    *pathOffset = offset;
    expectedPath = StringIn(buffer, size, offset);
    return true;
}

OpenResult ScriptedPlatform::OpenPath(const char16_t* path) {
    ++calls;
    FUZZ_CHECK(path != nullptr);
    FUZZ_CHECK(std::u16string(path) == expectedPath);  // the path discovery read, nothing else
    Discovery().openAsked = true;
    const std::uint8_t b = input.Byte();
    if (b != 0) {
        const std::uint32_t error = b == 1   ? kErrorBusy
                                    : b == 2 ? kErrorAccessDenied
                                    : b == 3 ? kErrorFileNotFound
                                             : b;
        Discovery().refusedBesideAnother =
            (heldDevice != nullptr || heldInterface != nullptr) && heldPath != std::u16string(path);
        // The value a failed open leaves owns nothing; the object must never pass it back.
        return {reinterpret_cast<DeviceHandle>(~std::uintptr_t{0}), error};
    }
    Discovery().opened = true;
    heldPath = path;
    opened = NewHandle(true);
    // The object now lets go of what it held before.
    oldDeviceToClose = heldDevice != nullptr;
    oldInterfaceToFree = heldInterface != nullptr;
    return {opened, 0};
}

int ScriptedPlatform::StartInterface(DeviceHandle device, InterfaceHandle* iface) {
    ++calls;
    FUZZ_CHECK(device != nullptr && device == opened && iface != nullptr);
    FUZZ_CHECK(!oldDeviceToClose && !oldInterfaceToFree);  // nothing of the earlier connection leaks
    opened = nullptr;
    heldDevice = device;
    heldInterface = nullptr;
    const std::uint8_t b = input.Byte();
    const int result = b == 0 ? 1 : b == 1 ? 0 : b == 2 ? -1 : b;
    Discovery().started = result;
    if (result == 1) {
        heldInterface = NewHandle(false);
        *iface = heldInterface;
    }
    return result;
}

TransferResult ScriptedPlatform::WritePipe(InterfaceHandle iface, std::uint8_t pipe, const std::uint8_t* data,
                                           std::size_t length) {
    ++calls;
    FUZZ_CHECK(pipe == 0x01 && length == 64 && data != nullptr);
    FUZZ_CHECK(iface == heldInterface);
    FUZZ_CHECK(!readPending);
    // A write ends a resync: the one after an unanswered resync would be a command sent blind.
    // After a resync that only waited, what the object knows decides (its own resync or its
    // command may follow).
    FUZZ_CHECK(resyncs == 0 || resyncAnswered || waitOnly);
    inResync = false;
    waitOnly = false;
    exchanges.emplace_back();
    ExchangeRecord& x = exchanges.back();
    std::memcpy(x.sent.data(), data, length);
    x.command = data[0];
    FUZZ_CHECK(DefinedBytes(x.command) != 0);
    FUZZ_CHECK(std::all_of(x.sent.begin() + static_cast<std::ptrdiff_t>(DefinedBytes(x.command)),
                           x.sent.end(), [](std::uint8_t b) { return b == 0; }));
    TransferResult result{Outcome::Failure, 0};
    if (iface != nullptr) {
        const std::uint8_t b = input.Byte();
        if (b == 3) throw ScriptedError();
        result = b == 0   ? TransferResult{Outcome::Success, length}
                 : b == 1 ? TransferResult{Outcome::Failure, 0}
                 : b == 2 ? TransferResult{Outcome::AccessViolation, 0}
                          : TransferResult{Outcome::Success, b % 65u};
    }
    x.written = result.outcome;
    readPending = result.outcome != Outcome::AccessViolation;
    return result;
}

TransferResult ScriptedPlatform::DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                                           std::size_t length, std::chrono::milliseconds timeout) {
    // A resync's reads follow the write of its identification command, which is no exchange of
    // the call's own; they end at the reply to it.
    FUZZ_CHECK(pipe == 0x81 && length == 64 && data != nullptr && timeout.count() > 0);
    FUZZ_CHECK(iface == heldInterface && iface != nullptr);
    if (!readPending && !inResync) {
        // A resync that only waits for replies owed, writing nothing first.
        FUZZ_CHECK(!waitOnly);  // once a call at most
        waitOnly = true;
        inResync = true;
        resyncCode = 0;
    }
    if (readPending) {
        FUZZ_CHECK(!exchanges.empty());
        resyncCode = exchanges.back().command;
        FUZZ_CHECK(resyncCode == 0x20 || resyncCode == 0x24);
        exchanges.pop_back();
        --calls;
        readPending = false;
        inResync = true;
        ++resyncs;
        resyncAnswered = false;
    }
    FUZZ_CHECK(inResync);
    const std::uint8_t b = input.Byte();
    if (b == 0) return {Outcome::Timeout, 0};
    if (b == 1) return {Outcome::Stalled, 0};
    std::memset(data, 0, length);
    data[0] = b;
    if (resyncCode != 0 && b == resyncCode + 1) {
        resyncAnswered = true;
        inResync = false;  // no read after the reply it waited for
    }
    return {Outcome::Success, length};
}

Outcome ScriptedPlatform::ClearHalt(InterfaceHandle iface, std::uint8_t pipe) {
    FUZZ_CHECK(pipe == 0x81 || pipe == 0x01);
    FUZZ_CHECK(iface == heldInterface && iface != nullptr);
    return input.Byte() == 0 ? Outcome::Success : Outcome::Failure;
}

TransferResult ScriptedPlatform::ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                                          std::size_t length, std::chrono::milliseconds timeout) {
    ++calls;
    FUZZ_CHECK(pipe == 0x81 && length == 64 && data != nullptr &&
               timeout == HalvoInterface::platform::kReplyTimeout);
    FUZZ_CHECK(iface == heldInterface);
    FUZZ_CHECK(readPending && !exchanges.empty());
    readPending = false;
    ExchangeRecord& x = exchanges.back();
    x.read = true;
    if (iface == nullptr) return {Outcome::Failure, 0};

    const std::uint8_t how = input.Byte();
    if (how == 3) throw ScriptedError();
    const Outcome outcome = how == 1   ? Outcome::Failure
                            : how == 2 ? Outcome::AccessViolation
                            : how == 4 ? Outcome::Timeout
                            : how == 5 ? Outcome::Stalled
                            : how == 6 ? Outcome::Gone
                                       : Outcome::Success;
    const std::uint8_t lengthByte = input.Byte();
    const std::size_t delivered = lengthByte == 0 ? length : lengthByte % 65u;
    const std::uint8_t kind = input.Byte();
    std::array<std::uint8_t, 64> reply{};
    const std::size_t bodyAt = kind == 2 ? 0 : 1;
    input.Take(reply.data() + bodyAt, std::min<std::size_t>(input.Byte() % 64u, reply.size() - bodyAt));
    if (kind != 2) reply[0] = static_cast<std::uint8_t>(x.command + 1);
    if (kind != 1 && kind != 2 && x.command == 0x20) reply[1] = (reply[1] & 1) ? 0x94 : 0x93;

    // Whatever the platform reports, it may have scribbled over the whole buffer.
    std::memset(data, 0xEE, length);
    x.readOutcome = outcome;
    if (outcome == Outcome::AccessViolation) return {outcome, 0};
    std::memcpy(data, reply.data(), delivered);
    std::copy_n(reply.begin(), delivered, x.delivered.begin());
    return {outcome, delivered};
}

Outcome ScriptedPlatform::Release(void* handle, bool device) {
    ++calls;
    const auto it = handles.find(handle);
    FUZZ_CHECK(it != handles.end());  // one of ours
    FUZZ_CHECK(it->second.device == device);
    FUZZ_CHECK(it->second.held);  // not released before
    FUZZ_CHECK(handle == (device ? heldDevice : heldInterface));
    it->second.tried = true;
    if (device)
        oldDeviceToClose = false;
    else
        oldInterfaceToFree = false;
    const Outcome outcome = ReleaseAnswer(input.Byte());
    if (outcome == Outcome::Success) {
        it->second.held = false;
        (device ? heldDevice : heldInterface) = nullptr;
    }
    return outcome;
}

Outcome ScriptedPlatform::CloseDevice(DeviceHandle device) { return Release(device, true); }

Outcome ScriptedPlatform::FreeInterface(InterfaceHandle iface) { return Release(iface, false); }

}  // namespace halvo_fuzz
