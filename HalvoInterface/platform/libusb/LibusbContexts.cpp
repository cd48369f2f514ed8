// The libusb contexts of one platform: the newest for what starts now, the older ones while
// something still uses them.
#include "platform/libusb/LibusbInternal.h"

#include <libusb.h>

#include <algorithm>

namespace HalvoInterface::platform::libusb {

Contexts::Contexts() {
    libusb_context* context = nullptr;
    initError = libusb_init(&context);
    if (initError == LIBUSB_SUCCESS) entries.push_back({context, 0});
}

Contexts::~Contexts() {
    for (const Entry& entry : entries) libusb_exit(entry.context);
}

int Contexts::InitError() const {
    std::lock_guard<std::mutex> lock(mutex);
    return initError;
}

libusb_context* Contexts::Acquire() {
    std::lock_guard<std::mutex> lock(mutex);
    if (entries.empty()) return nullptr;
    ++entries.back().users;
    return entries.back().context;
}

void Contexts::Release(libusb_context* context) {
    if (context == nullptr) return;
    libusb_context* unused = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [context](const Entry& e) { return e.context == context; });
        if (entry == entries.end()) return;
        --entry->users;
        if (entry->users == 0 && entry + 1 != entries.end()) {
            unused = entry->context;
            entries.erase(entry);
        }
    }
    if (unused != nullptr) libusb_exit(unused);
}

bool Contexts::Renew(const libusb_context* stale) {
    std::lock_guard<std::mutex> lock(mutex);
    // Another caller renewed it meanwhile: its list is as fresh as a new one.
    if (!entries.empty() && entries.back().context != stale) return true;
    libusb_context* fresh = nullptr;
    if (libusb_init(&fresh) != LIBUSB_SUCCESS) return false;
    // The stale one stays while its caller (and whoever else) uses it: Release exits it.
    entries.push_back({fresh, 0});
    return true;
}

}  // namespace HalvoInterface::platform::libusb
