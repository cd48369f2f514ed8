#ifndef HALVO_TESTS_WINDOWS_FAKEDEVICE_H
#define HALVO_TESTS_WINDOWS_FAKEDEVICE_H

#include <string>

namespace halvo_test {

// A device registered in Wine's SetupAPI so that the real discovery lists it: one device
// record ROOT\HALVO\0000 with the given hardware IDs and the device's interface class. Its
// device path opens only while MakeOpenable() holds a link from the path to the null device.
// Everything is removed again on destruction. Works under Wine (the registration lives in the
// prefix's registry, shared by every process in it: tests that use it run one at a time).
class FakeDevice {
public:
    // hardwareId: the first (and only) string of the property.
    explicit FakeDevice(const std::wstring& hardwareId);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Whether the registration succeeded, and where it failed if not.
    bool Registered() const { return error.empty(); }
    const std::string& Error() const { return error; }

    // The path as discovery reports it.
    static std::wstring Path();

    bool MakeOpenable();
    void MakeUnopenable();

private:
    std::string error;
    void* link = nullptr;
};

}  // namespace halvo_test

#endif
