#include "Exposition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace halvoctl {
namespace serve {

const char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

namespace {

const char* TypeWord(Exposition::Type type) {
    switch (type) {
        case Exposition::Type::Counter: return "counter";
        case Exposition::Type::Histogram: return "histogram";
        default: return "gauge";
    }
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else if (byte < 0x20 || byte >= 0x7F)
            escaped.push_back('?');
        else
            escaped.push_back(c);
    }
    return escaped;
}

std::string EscapeHelp(const std::string& help) {
    std::string escaped;
    for (const char c : help) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped.push_back(c);
    }
    return escaped;
}

std::string FormatSampleValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        // The shortest text that reads back as the same number.
        for (int digits = 1; digits < 17; ++digits) {
            char shorter[32];
            std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
            if (std::strtod(shorter, nullptr) == value) {
                std::snprintf(buffer, sizeof buffer, "%s", shorter);
                break;
            }
        }
    }
    return buffer;
}

void Exposition::Family(const std::string& name, Type type, const std::string& help) {
    text += "# HELP " + name + " " + EscapeHelp(help) + "\n";
    text += "# TYPE " + name + " " + TypeWord(type) + "\n";
}

void Exposition::Sample(const std::string& name, const Labels& labels, double value) {
    text += name;
    if (!labels.empty()) {
        text.push_back('{');
        bool first = true;
        for (const auto& label : labels) {
            if (!first) text.push_back(',');
            first = false;
            text += label.first + "=\"" + EscapeLabelValue(label.second) + "\"";
        }
        text.push_back('}');
    }
    text.push_back(' ');
    text += FormatSampleValue(value);
    text.push_back('\n');
}

}  // namespace serve
}  // namespace halvoctl
