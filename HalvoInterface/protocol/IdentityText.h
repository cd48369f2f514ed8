#ifndef HALVOINTERFACE_PROTOCOL_IDENTITYTEXT_H
#define HALVOINTERFACE_PROTOCOL_IDENTITYTEXT_H

#include "protocol/Commands.h"

#include <cstdint>
#include <string>

// The texts that the device-information reply stands for. Every text is ASCII, and every
// code, known or not, has one.
namespace HalvoInterface::protocol {

const char* NameText(std::uint8_t code);
const char* FormText(std::uint8_t code);
const char* TypeText(std::uint8_t code);
// Only the two valid line bytes have a text; DecodeDeviceInfo refuses the others.
const char* LineText(std::uint8_t line);

// "1.03": the minor part shows at least two digits.
std::string VersionText(std::uint8_t major, std::uint8_t minor);

struct IdentityTexts {
    std::string line;
    std::string name;
    std::string form;
    std::string type;
    std::string version;
    std::string summary;  // the five above, joined by single spaces
};

IdentityTexts DescribeDeviceInfo(const DeviceInfo& info);

}  // namespace HalvoInterface::protocol

#endif
