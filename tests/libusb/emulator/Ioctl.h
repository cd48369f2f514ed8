#ifndef HALVO_USB_EMULATOR_IOCTL_H
#define HALVO_USB_EMULATOR_IOCTL_H

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

// Answering one usbdevfs ioctl through umockdev.
namespace halvo_emu {

inline bool Done(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}

// The ioctl's argument structure, copied from the caller; changes go back on completion.
template <typename T>
struct Argument {
    explicit Argument(UMockdevIoctlData* arg)
        : data(umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr)) {}
    ~Argument() {
        if (data != nullptr) g_object_unref(data);
    }
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    T* operator->() const { return reinterpret_cast<T*>(data->data); }
    T& operator*() const { return *reinterpret_cast<T*>(data->data); }
    explicit operator bool() const { return data != nullptr; }
    UMockdevIoctlData* data;
};

inline usbdevfs_urb& UrbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace halvo_emu

#endif
