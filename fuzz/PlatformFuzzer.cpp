// Drives one device object through a platform whose every answer comes from the input:
// each step is a call of the object (connect, disconnect, a command, a listing), and after
// each the object's promises are checked against what the platform really answered.
//
// Input: a step byte (mod 14) with its arguments, then the platform's answers in the order
// the object asks for them (ScriptedPlatform.cpp), then the next step.
#include "Check.h"
#include "ScriptedPlatform.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/DeviceList.h>

#include <cstdint>
#include <set>
#include <string>

using HalvoInterface::HalvoDevice;
using namespace halvo_fuzz;

namespace {

constexpr int kMaxSteps = 256;
constexpr std::int32_t kSentinel = 0x5A5A5A5A;
constexpr std::uint8_t kByteSentinel = 0xA5;

std::uint32_t LE32(const std::array<std::uint8_t, 64>& p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
           static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}

std::int32_t LE16(const std::array<std::uint8_t, 64>& p, std::size_t at) { return p[at] | p[at + 1] << 8; }

// Whether a command got its reply: only byte 0 decides, and a caught fault leaves nothing.
bool Answered(const ExchangeRecord& x, std::uint8_t code) {
    return x.written != Outcome::AccessViolation && x.read && x.readOutcome != Outcome::AccessViolation &&
           x.delivered[0] == code + 1;
}

bool InfoAnswered(const ExchangeRecord& x) {
    return Answered(x, 0x20) && (x.delivered[1] == 0x93 || x.delivered[1] == 0x94);
}

bool IsIdentification(std::uint8_t code) { return code == 0x20 || code == 0x24; }

// A resync whose write faulted: its identification command is the one exchange recorded.
bool ResyncWriteFaulted(const ExchangeRecord& x) {
    return IsIdentification(x.command) && x.written == Outcome::AccessViolation && !x.read;
}

// A command after a resync that got no reply, or whose write faulted, is never sent, and fails.
bool NotSent(const ScriptedPlatform& p, bool result) {
    const std::vector<ExchangeRecord>& x = p.Exchanges();
    if (x.size() == 1 && ResyncWriteFaulted(x[0])) {
        FUZZ_CHECK(!result);
        return true;
    }
    if (!p.ResyncUnanswered()) return false;
    FUZZ_CHECK(!result && x.empty());
    return true;
}

// The one exchange a command makes.
const ExchangeRecord& OnlyExchange(const ScriptedPlatform& p, std::uint8_t code) {
    FUZZ_CHECK(p.Exchanges().size() == 1);
    FUZZ_CHECK(p.Exchanges()[0].command == code);
    return p.Exchanges()[0];
}

bool Decimal(const std::string& s) {
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoull(s) <= 0xFFFFFFFFull;
}

bool Printable(const std::string& s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

struct Identity {
    std::string name, form, type, connect, line, version, id, booting, time;
    bool operator==(const Identity& o) const {
        return name == o.name && form == o.form && type == o.type && connect == o.connect && line == o.line &&
               version == o.version && id == o.id && booting == o.booting && time == o.time;
    }
    bool Cleared() const {
        return name == "No" && form == "No" && type == "No" && connect == "No" && line == "No" &&
               version == "No" && id == "0" && booting == "0" && time == "0h 0min";
    }
};

Identity IdentityOf(const HalvoDevice& d) {
    return {d.GetDeviceName(),    d.GetDeviceForm(),    d.GetDeviceType(),
            d.GetDeviceConnect(), d.GetDeviceLine(),    d.GetDeviceVersion(),
            d.GetDeviceID(),      d.GetDeviceBooting(), d.GetDeviceTime()};
}

// "1.03", "2.10", "3.100": the minor part has at least two digits.
bool VersionShape(const std::string& v) {
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) return false;
    const std::string major = v.substr(0, dot), minor = v.substr(dot + 1);
    if (!Decimal(major) || minor.size() < 2) return false;
    return minor[0] == '0' ? minor.size() == 2 && Decimal(minor.substr(1)) : Decimal(minor);
}

bool TimeShape(const std::string& t) {
    const std::size_t h = t.find("h ");
    if (h == std::string::npos || t.size() < h + 5 || t.compare(t.size() - 3, 3, "min") != 0) return false;
    const std::string minutes = t.substr(h + 2, t.size() - h - 5);
    return Decimal(t.substr(0, h)) && Decimal(minutes) && std::stoul(minutes) < 60;
}

// What the getters show is always whole and from the tables: either no identity at all, or
// one whose summary is made of the other five.
void CheckIdentityShape(const HalvoDevice& d) {
    FUZZ_CHECK(d.GetInterfaceVersion() == "1.03");
    const Identity i = IdentityOf(d);
    for (const std::string* s : {&i.name, &i.form, &i.type, &i.connect, &i.line, &i.version, &i.time})
        FUZZ_CHECK(Printable(*s));
    FUZZ_CHECK(Decimal(i.id) && Decimal(i.booting) && TimeShape(i.time));
    if (i.connect == "No") {
        FUZZ_CHECK(i.name == "No" && i.form == "No" && i.type == "No" && i.line == "No" && i.version == "No");
        return;
    }
    static const std::set<std::string> names{"Resistance", "Capacitance", "Inductance", "Other"};
    static const std::set<std::string> forms{"FULL", "LITE", "ANY"};
    static const std::set<std::string> types{"ST", "PW", "HP", "XW", "NA"};
    FUZZ_CHECK(names.count(i.name) && forms.count(i.form) && types.count(i.type));
    FUZZ_CHECK(i.line == "PROFI" || i.line == "BASIC");
    FUZZ_CHECK(VersionShape(i.version));
    FUZZ_CHECK(i.connect == i.line + " " + i.name + " " + i.form + " " + i.type + " " + i.version);
}

struct Connection {
    bool result;
    std::uint8_t status;
};

// The status the answers of one connection attempt call for.
Connection ExpectedConnection(const ScriptedPlatform& p) {
    FUZZ_CHECK(p.Discoveries().size() == 1);
    const DiscoveryRecord& d = p.Discoveries()[0];
    const std::vector<ExchangeRecord>& x = p.Exchanges();
    if (!d.found) return {false, 2};
    if (d.lastError == kErrorNoMoreItems) return {false, 1};
    if (d.hardwareIdNoMemory) return {false, 3};
    if (!d.hardwareIdMatches) {
        FUZZ_CHECK(!d.detailAsked);
        return {false, 8};
    }
    if (d.detailNoMemory) return {false, 4};
    FUZZ_CHECK(d.openAsked);
    if (d.refusedBesideAnother) {
        FUZZ_CHECK(x.empty());
        return {false, 8};
    }
    if (d.opened && d.started != 1) {
        FUZZ_CHECK(x.empty());
        return {false, 0};
    }
    // A resync may come before either identification command; one that got no reply ends it.
    if (x.empty() || (x[0].command == 0x24 && ResyncWriteFaulted(x[0]))) {
        FUZZ_CHECK(!x.empty() || p.ResyncUnanswered());
        return {false, static_cast<std::uint8_t>(d.opened ? 5 : 8)};
    }
    FUZZ_CHECK(x[0].command == 0x20);
    if (!InfoAnswered(x[0])) {
        FUZZ_CHECK(x.size() == 1);
        return {false, static_cast<std::uint8_t>(d.opened ? 5 : 8)};
    }
    if (x.size() == 1) {
        FUZZ_CHECK(p.ResyncUnanswered());
        return {false, static_cast<std::uint8_t>(d.opened ? 6 : 9)};
    }
    // The second is the parameters' command, or a resync's whose write faulted.
    FUZZ_CHECK(x.size() == 2 && (x[1].command == 0x24 || ResyncWriteFaulted(x[1])));
    if (!Answered(x[1], 0x24)) return {false, static_cast<std::uint8_t>(d.opened ? 6 : 9)};
    return {true, static_cast<std::uint8_t>(d.opened ? 0 : 7)};
}

void Connect(ByteSource& in, ScriptedPlatform& p, HalvoDevice& d) {
    const auto index = static_cast<std::int8_t>(in.Byte());
    const Identity before = IdentityOf(d);
    std::uint8_t status = kByteSentinel;
    const bool result = d.ConnectDevice(index, &status);
    const Connection expected = ExpectedConnection(p);
    FUZZ_CHECK(p.Discoveries()[0].index == index);
    FUZZ_CHECK(result == expected.result && status == expected.status);
    const Identity after = IdentityOf(d);
    if (result) {
        const std::vector<ExchangeRecord>& x = p.Exchanges();
        FUZZ_CHECK(after.line == (x[0].delivered[1] == 0x93 ? "PROFI" : "BASIC"));
        FUZZ_CHECK(after.id == std::to_string(LE32(x[1].delivered, 1)));
        FUZZ_CHECK(after.booting == std::to_string(LE32(x[1].delivered, 5)));
    } else if (status == 0 || (status == 8 && (!p.Discoveries()[0].hardwareIdMatches ||
                                               p.Discoveries()[0].refusedBesideAnother))) {
        // another product, an interface that did not start, or another device than the one held
        FUZZ_CHECK(after == before);
    } else {
        FUZZ_CHECK(after.Cleared());
    }
}

void Disconnect(ScriptedPlatform& p, HalvoDevice& d) {
    const bool heldNothing = p.HoldsNothing();
    const Identity before = IdentityOf(d);
    const bool result = d.DisconnectDevice();
    if (heldNothing) FUZZ_CHECK(!result && p.PlatformCalls() == 0);
    if (result)
        FUZZ_CHECK(p.HoldsNothing() && IdentityOf(d).Cleared());
    else
        FUZZ_CHECK(IdentityOf(d) == before);
}

void Restart(ScriptedPlatform& p, HalvoDevice& d) {
    const bool result = d.DeviceRestart();
    if (NotSent(p, result)) return;
    FUZZ_CHECK(!p.Exchanges().empty() && p.Exchanges()[0].command == 0xD8 && p.Exchanges()[0].sent[1] == 2);
    const ExchangeRecord& x = p.Exchanges()[0];
    // Refused: nothing is released. Accepted: the object disconnects.
    if (!Answered(x, 0xD8)) FUZZ_CHECK(!result && p.PlatformCalls() == (x.read ? 2u : 1u));
    if (result) FUZZ_CHECK(p.HoldsNothing() && IdentityOf(d).Cleared());
}

template <typename Command>
void Simple(ScriptedPlatform& p, std::uint8_t code, std::uint8_t argument, Command command) {
    const bool result = command();
    if (NotSent(p, result)) return;
    const ExchangeRecord& x = OnlyExchange(p, code);
    FUZZ_CHECK(x.sent[1] == argument);
    FUZZ_CHECK(result == Answered(x, code));
}

void SetMainValue(ByteSource& in, ScriptedPlatform& p, HalvoDevice& d) {
    const auto value = static_cast<std::int32_t>(in.Uint32());
    const bool write = in.Byte() & 1;
    std::uint8_t protect = kByteSentinel;
    const bool result = d.SetMainValue(value, write, &protect);
    if (NotSent(p, result)) {
        FUZZ_CHECK(protect == kByteSentinel);
        return;
    }
    const ExchangeRecord& x = OnlyExchange(p, 0xD0);
    const auto v = static_cast<std::uint32_t>(value);
    FUZZ_CHECK(x.sent[1] == (v >> 24) && x.sent[2] == ((v >> 16) & 0xFF) && x.sent[3] == ((v >> 8) & 0xFF) &&
               x.sent[4] == (v & 0xFF) && x.sent[5] == 0 && x.sent[6] == (write ? 1 : 0));
    FUZZ_CHECK(result == Answered(x, 0xD0));
    FUZZ_CHECK(protect == (result ? x.delivered[5] : kByteSentinel));
}

void GetWriteValue(ScriptedPlatform& p, HalvoDevice& d, bool sentinelFlag) {
    std::int32_t value = kSentinel;
    bool set = sentinelFlag;
    std::uint8_t protect = kByteSentinel;
    const bool result = d.GetWriteValue(&value, &set, &protect);
    if (NotSent(p, result)) {
        FUZZ_CHECK(value == kSentinel && protect == kByteSentinel && set == sentinelFlag);
        return;
    }
    const ExchangeRecord& x = OnlyExchange(p, 0xD2);
    FUZZ_CHECK(result == Answered(x, 0xD2));
    if (result) {
        FUZZ_CHECK(value == static_cast<std::int32_t>(LE32(x.delivered, 1)));
        FUZZ_CHECK(protect == x.delivered[5] && set == (x.delivered[6] == 1));
    } else {
        FUZZ_CHECK(value == kSentinel && protect == kByteSentinel && set == sentinelFlag);
    }
}

void GetTemperature(ScriptedPlatform& p, HalvoDevice& d) {
    std::int32_t t1 = kSentinel, t2 = kSentinel, t3 = kSentinel;
    const bool result = d.GetTemperature(&t1, &t2, &t3);
    if (NotSent(p, result)) {
        FUZZ_CHECK(t1 == kSentinel && t2 == kSentinel && t3 == kSentinel);
        return;
    }
    const ExchangeRecord& x = OnlyExchange(p, 0xD6);
    FUZZ_CHECK(result == Answered(x, 0xD6));
    if (result)
        FUZZ_CHECK(t1 == LE16(x.delivered, 1) && t2 == LE16(x.delivered, 3) && t3 == LE16(x.delivered, 5));
    else
        FUZZ_CHECK(t1 == kSentinel && t2 == kSentinel && t3 == kSentinel);
}

void GetExternalInput(ScriptedPlatform& p, HalvoDevice& d, bool sentinelFlag) {
    bool input = sentinelFlag;
    const bool result = d.GetExternalInput(&input);
    if (NotSent(p, result)) {
        FUZZ_CHECK(input == sentinelFlag);
        return;
    }
    const ExchangeRecord& x = OnlyExchange(p, 0xD6);
    FUZZ_CHECK(result == Answered(x, 0xD6));
    FUZZ_CHECK(input == (result ? x.delivered[7] == 1 : sentinelFlag));
}

// A null out-parameter fails before anything reaches the platform.
void NullArgument(ByteSource& in, ScriptedPlatform& p, HalvoDevice& d) {
    std::int32_t a = 0, b = 0;
    bool flag = false;
    std::uint8_t protect = 0;
    bool result = true;
    switch (in.Byte() % 9) {
        case 0: result = d.SetMainValue(1, true, nullptr); break;
        case 1: result = d.GetWriteValue(nullptr, &flag, &protect); break;
        case 2: result = d.GetWriteValue(&a, nullptr, &protect); break;
        case 3: result = d.GetWriteValue(&a, &flag, nullptr); break;
        case 4: result = d.GetTemperature(nullptr, &a, &b); break;
        case 5: result = d.GetTemperature(&a, nullptr, &b); break;
        case 6: result = d.GetTemperature(&a, &b, nullptr); break;
        case 7: result = d.GetExternalInput(nullptr); break;
        default: result = d.ConnectDevice(0, nullptr); break;
    }
    FUZZ_CHECK(!result && p.PlatformCalls() == 0);
}

void List(ScriptedPlatform& p) {
    const std::vector<HalvoInterface::platform::DeviceListing> listed =
        HalvoInterface::platform::ListDevices(p);
    const std::vector<DiscoveryRecord>& seen = p.Discoveries();
    FUZZ_CHECK(listed.size() <= 256);
    FUZZ_CHECK(seen.size() == listed.size() || seen.size() == listed.size() + 1);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        FUZZ_CHECK(listed[i].index == static_cast<std::int32_t>(i));
        FUZZ_CHECK(listed[i].matches == seen[i].hardwareIdMatches);
        FUZZ_CHECK(Printable(listed[i].hardwareId) && Printable(listed[i].path));
    }
}

void Step(ByteSource& in, ScriptedPlatform& p, HalvoDevice& d, bool flag) {
    switch (in.Byte() % 14) {
        case 0: Connect(in, p, d); break;
        case 1: Disconnect(p, d); break;
        case 2: Simple(p, 0xD8, 1, [&] { return d.DeviceON(); }); break;
        case 3: Simple(p, 0xD8, 0, [&] { return d.DeviceOFF(); }); break;
        case 4: Restart(p, d); break;
        case 5: Simple(p, 0xD4, 1, [&] { return d.EnableProtect(); }); break;
        case 6: Simple(p, 0xD4, 0, [&] { return d.DisableProtect(); }); break;
        case 7: SetMainValue(in, p, d); break;
        case 8: GetWriteValue(p, d, flag); break;
        case 9: GetTemperature(p, d); break;
        case 10: GetExternalInput(p, d, flag); break;
        case 11: NullArgument(in, p, d); break;
        case 12: List(p); break;
        default: {
            const Identity before = IdentityOf(d);  // getters alone change nothing
            FUZZ_CHECK(IdentityOf(d) == before && p.PlatformCalls() == 0);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource input(data, size);
    ScriptedPlatform platform(input);
    {
        HalvoDevice device(platform);
        FUZZ_CHECK(IdentityOf(device).Cleared());
        for (int step = 0; step < kMaxSteps && !input.Empty(); ++step) {
            platform.BeginCall();
            try {
                Step(input, platform, device, step % 2 == 0);
            } catch (const ScriptedError&) {
                // An error the platform raised reaches the host; the object must stay sound.
            }
            platform.EndCall();
            CheckIdentityShape(device);
        }
        platform.BeginCall();
    }
    platform.EndCall();
    platform.CheckNothingForgotten();
    return 0;
}
