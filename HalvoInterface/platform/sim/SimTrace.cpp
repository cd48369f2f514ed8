#include "platform/sim/HexText.h"
#include "protocol/Packet.h"

#include <HalvoInterface/platform/SimProfile.h>

#include <new>
#include <string>

// Reads back what TracingPlatform writes. Each reply line belongs to the command line just
// before it; a command whose read left no line (its write faulted) simply has no recording.
// A line's time offset (" +12.345 ms" at its end) says nothing about the replies and is skipped, as are
// lines starting with "#" (what a tool notes about the run).
namespace HalvoInterface::platform {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

struct TraceError {
    std::string message;
};

// "> 20 00 ... +12.345 ms" without " +12.345 ms"; a line without one as it is.
template <typename Fail>
std::string WithoutOffset(const std::string& line, const Fail& fail) {
    const std::size_t plus = line.rfind(" +");
    if (plus == std::string::npos) return line;
    const std::size_t end = line.find_first_not_of("0123456789.", plus + 2);
    if (end == plus + 2 || end == std::string::npos || line.compare(end, std::string::npos, " ms") != 0)
        fail("a time offset must be \" +12.345 ms\" at the end of the line");
    return line.substr(0, plus);
}

class TraceReader {
public:
    void Line(std::string line, std::size_t number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') return;
        const auto fail = [number](const std::string& what) {
            throw TraceError{"line " + std::to_string(number) + ": " + what};
        };
        line = WithoutOffset(line, fail);
        if (StartsWith(line, ">")) {
            std::vector<std::uint8_t> bytes;
            if (!StartsWith(line, "> ") ||
                !sim::ParseHexBytes(line.substr(2), protocol::kPacketSize, bytes) || bytes.empty())
                fail("a command line must be \"> \" and 1 to 64 hex bytes");
            command = bytes[0];
            awaitingReply = true;
            return;
        }
        if (!StartsWith(line, "<")) fail("neither a command (\"> \") nor a reply (\"< \")");
        if (StartsWith(line, "< stale")) return;  // discarded input answered nothing
        if (!awaitingReply) fail("a reply without a command before it");
        awaitingReply = false;
        SimScriptedReply reply{SimScriptedReply::Bytes, {}};
        if (line == "< timeout" || line == "< error" || line == "< halted" || line == "< gone") {
            reply.kind = SimScriptedReply::NoReply;
        } else if (line == "< fault") {
            reply.kind = SimScriptedReply::Fault;
        } else if (line != "<" && (!StartsWith(line, "< ") ||
                                   !sim::ParseHexBytes(line.substr(2), protocol::kPacketSize, reply.bytes))) {
            fail(
                "a reply must be \"< \" and at most 64 hex bytes, or timeout, error, halted, gone, fault or "
                "stale");
        }
        result.replies[command].push_back(reply);
    }

    SimTraceResult result{false, std::string(), {}};

private:
    std::uint8_t command = 0;
    bool awaitingReply = false;
};

}  // namespace

SimTraceResult ParseSimTrace(const std::string& text) {
    TraceReader reader;
    try {
        std::size_t number = 1;
        for (std::size_t start = 0; start <= text.size(); ++number) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            reader.Line(text.substr(start, end - start), number);
            start = end + 1;
        }
        reader.result.ok = true;
    } catch (const TraceError& error) {
        reader.result.error = error.message;
    } catch (const std::bad_alloc&) {
        reader.result.error = "trace: out of memory";
    }
    if (!reader.result.ok) reader.result.replies.clear();
    return reader.result;
}

}  // namespace HalvoInterface::platform
