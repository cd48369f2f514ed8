// halvo_usbredir_device: one 04D8:00DF device, played by the simulator's device model, offered
// on a unix socket to a QEMU usb-redir chardev. It serves one connection and exits when QEMU
// closes it.
//
//   halvo_usbredir_device --socket PATH [--interval MS] [--accept-timeout S] [--verbose]
//
// PATH appears only once the socket listens, so that a caller may wait for the file and then
// start QEMU.
#include "RedirDevice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string socket;
    int interval = 1;
    int acceptTimeout = 60;
    bool verbose = false;
};

int Usage() {
    std::fputs("usage: halvo_usbredir_device --socket PATH [--interval MS] [--accept-timeout S] [--verbose]\n", stderr);
    return 2;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--socket" && hasValue) {
            options.socket = argv[++i];
        } else if (arg == "--interval" && hasValue) {
            options.interval = std::atoi(argv[++i]);
            if (options.interval < 1 || options.interval > 255) return false;
        } else if (arg == "--accept-timeout" && hasValue) {
            options.acceptTimeout = std::atoi(argv[++i]);
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            return false;
        }
    }
    return !options.socket.empty();
}

// Listens on a temporary name and renames it into place: whoever sees PATH can connect.
int Listen(const std::string& path) {
    const std::string temporary = path + ".tmp";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (temporary.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "halvo_usbredir_device: socket path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(temporary.c_str());
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "halvo_usbredir_device: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) return Usage();

    const int listener = Listen(options.socket);
    if (listener < 0) return 1;
    pollfd incoming{listener, POLLIN, 0};
    if (poll(&incoming, 1, options.acceptTimeout * 1000) <= 0) {
        std::fprintf(stderr, "halvo_usbredir_device: nobody connected to %s within %d s\n", options.socket.c_str(),
                     options.acceptTimeout);
        close(listener);
        unlink(options.socket.c_str());
        return 1;
    }
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    unlink(options.socket.c_str());
    if (fd < 0) {
        std::perror("halvo_usbredir_device: accept");
        return 1;
    }

    HalvoInterface::platform::SimDeviceConfig config;
    config.interval = std::chrono::milliseconds(options.interval);
    int status = 0;
    {
        halvo_redir::RedirDevice device(fd, config, options.verbose);
        status = device.Run();
    }
    close(fd);
    return status;
}
