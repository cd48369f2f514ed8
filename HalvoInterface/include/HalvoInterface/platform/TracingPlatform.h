#ifndef HALVOINTERFACE_PLATFORM_TRACINGPLATFORM_H
#define HALVOINTERFACE_PLATFORM_TRACINGPLATFORM_H

#include <HalvoInterface/Export.h>
#include <HalvoInterface/platform/PlatformDecorator.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>

namespace HalvoInterface {
namespace platform {

// Wraps any platform and writes each packet on its pipes to a stream, one line per packet,
// bytes in lower-case hex separated by single spaces:
//
//   > 20 00 00 ... 00       the bytes written (all of them: 64 for every command)
//   < 21 93 01 03 02 00 02  exactly the bytes read ("<" alone for an empty transfer)
//   < timeout               a read that got nothing within the platform's time-out
//   < error                 a read that failed otherwise
//   < fault                 an access violation inside the read
//   < stale 21 93 ...       a late reply the exchange took off the pipe and threw away
//   < halted                a read on a halted pipe
//   < gone                  a read after the device went away
//
// With TraceTimes::Offsets each line ends with the time since the tracer was made, in
// milliseconds with three decimals: "> 20 00 ... 00 +12.345 ms". At the end, so that a line
// still starts with what it is.
//
// ParseSimTrace (SimProfile.h) reads such a trace back for a simulated device to replay; it
// takes lines with and without times, and skips lines that start with "#".
// Tracing is opt-in and meant for diagnosis: while it is on, each line is formatted in an
// allocated string and the stream is flushed after it. Lines of transfers running on several
// threads at once come out whole, one after the other.
enum class TraceTimes : std::uint8_t { None, Offsets };

class HALVO_API TracingPlatform : public PlatformDecorator {
public:
    // `out` must outlive the tracer.
    TracingPlatform(Platform& inner, std::ostream& out, TraceTimes times = TraceTimes::None);
    ~TracingPlatform() override;

    TransferResult WritePipe(InterfaceHandle iface, std::uint8_t pipe, const std::uint8_t* data,
                             std::size_t length) override;
    TransferResult ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                            std::chrono::milliseconds timeout) override;
    // A command's write and read as one call to the inner platform (its read may be posted
    // first), traced as the write's line, then the read's.
    ExchangeResult Exchange(InterfaceHandle iface, std::uint8_t outPipe, const std::uint8_t* command,
                            std::size_t commandLength, std::uint8_t inPipe, std::uint8_t* reply,
                            std::size_t replyLength, std::chrono::milliseconds timeout) override;
    // A resync's reads: its reply as a reply, what it threw away as "< stale".
    TransferResult DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                             std::chrono::milliseconds timeout) override;

private:
    void WriteLine(const char* prefix, const std::uint8_t* data, std::size_t length);
    void ReplyLine(const TransferResult& result, const std::uint8_t* data, std::size_t length);

    std::ostream& out;
    TraceTimes times;
    std::chrono::steady_clock::time_point start;
    std::mutex lock;
    std::atomic<std::uint8_t> lastCommand{0};  // the code last written, which a resync's reply answers
};

}  // namespace platform
}  // namespace HalvoInterface

#endif
