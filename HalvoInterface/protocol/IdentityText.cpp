/*
 * Turns the codes of a decoded device-information reply into display texts: DescribeDeviceInfo
 * passes each code through its lookup, then joins the results into one summary. The lookups return
 * string literals, so their pointers stay valid for the whole run, and an unknown code gets a
 * fallback text instead of an error.
 */
#include "protocol/IdentityText.h"

#include "DecimalText.h"

namespace HalvoInterface::protocol {

const char* NameText(std::uint8_t code) {
    switch (code) {
        case 0: return "Resistance";
        case 1: return "Capacitance";
        case 2: return "Inductance";
        default: return "Other";
    }
}

const char* FormText(std::uint8_t code) {
    switch (code) {
        case 0: return "FULL";
        case 1: return "LITE";
        default: return "ANY";
    }
}

const char* TypeText(std::uint8_t code) {
    switch (code) {
        case 0: return "ST";
        case 1: return "PW";
        case 2: return "HP";
        case 3: return "XW";
        default: return "NA";
    }
}

const char* LineText(std::uint8_t line) { return line == kLineProfi ? "PROFI" : "BASIC"; }

// Pads only a one-digit minor: 2 and 7 give "2.07", 2 and 15 give "2.15".
std::string VersionText(std::uint8_t major, std::uint8_t minor) {
    return Decimal(major) + (minor < 10 ? ".0" : ".") + Decimal(minor);
}

IdentityTexts DescribeDeviceInfo(const DeviceInfo& info) {
    IdentityTexts t;
    t.version = VersionText(info.major, info.minor);
    t.name = NameText(info.name);
    t.form = FormText(info.form);
    t.type = TypeText(info.type);
    t.line = LineText(info.line);
    // Built last, because it reads the five fields set above.
    t.summary = t.line + " " + t.name + " " + t.form + " " + t.type + " " + t.version;
    return t;
}

}  // namespace HalvoInterface::protocol
