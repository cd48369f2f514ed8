#include "Recording.h"

#include "CsvRows.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace halvoctl {
namespace serve {
namespace {

constexpr auto kFlushEvery = std::chrono::milliseconds(250);

// Whether `stream` is still the file at `path`: one removed, moved away or replaced is not,
// and its rows would reach no one.
bool StillAt(std::FILE* stream, const std::string& path) {
    struct stat open = {}, named = {};
    if (fstat(fileno(stream), &open) != 0 || stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

std::string FileNamePart(const std::string& key) {
    std::string name;
    for (const char c : key)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
    return name.empty() ? "device" : name;
}

Recording::Recording(std::string directory) : directory(std::move(directory)) {}

Recording::~Recording() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (flusher.joinable()) flusher.join();
    std::lock_guard<std::mutex> guard(lock);
    for (auto& entry : files) CloseLocked(entry.first, entry.second);
}

bool Recording::Start(std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(directory, code);
    if (code || !std::filesystem::is_directory(directory)) {
        error = "serve: cannot make the recording folder " + directory + ": " +
                (code ? code.message() : std::string("it is not a folder")) + "; choose another --record";
        return false;
    }
    const std::string probe = (std::filesystem::path(directory) / ".halvoctl-write-test").string();
    std::FILE* test = std::fopen(probe.c_str(), "w");
    if (!test) {
        error = "serve: cannot write into the recording folder " + directory + ": " + std::strerror(errno) +
                "; choose another --record";
        return false;
    }
    std::fclose(test);
    std::filesystem::remove(probe, code);
    flusher = std::thread([this] { FlushLoop(); });
    return true;
}

std::string Recording::FileOf(const std::string& device, const std::string& day) const {
    return (std::filesystem::path(directory) / (FileNamePart(device) + "-" + day + ".csv")).string();
}

void Recording::FailLocked(const std::string& path, int error) {
    ++failures;
    if (problem.empty()) problem = "cannot write the recording " + path + ": " + std::strerror(error);
}

bool Recording::OpenLocked(File& file, const std::string& path) {
    if (file.stream && StillAt(file.stream, path)) return true;
    if (file.stream) std::fclose(file.stream);
    // The folder too may have been removed since the start: it is made again.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    file.stream = std::fopen(path.c_str(), "a");
    if (!file.stream) {
        FailLocked(path, errno);
        return false;
    }
    if (std::ftell(file.stream) == 0) std::fprintf(file.stream, "%s\n", kCsvHeader);
    return true;
}

// The rows held go to the file now at the path of their day. Rows that cannot be written are
// dropped (and counted): a full disk must not fill the memory too.
void Recording::FlushLocked(const std::string& device, File& file) {
    if (file.pending.empty()) return;
    const std::string path = FileOf(device, file.day);
    if (OpenLocked(file, path)) {
        const bool written = std::fwrite(file.pending.data(), 1, file.pending.size(), file.stream) ==
                                 file.pending.size() &&
                             std::fflush(file.stream) == 0;
        if (!written) {
            FailLocked(path, errno);
            std::fclose(file.stream);  // opened afresh next time: the error sticks to a stream
            file.stream = nullptr;
        }
    }
    file.pending.clear();
}

void Recording::CloseLocked(const std::string& device, File& file) {
    FlushLocked(device, file);
    if (file.stream) std::fclose(file.stream);
    file.stream = nullptr;
}

void Recording::Write(const std::string& device, const std::string& time, const std::string& row) {
    const std::string day = time.substr(0, 10);
    std::lock_guard<std::mutex> guard(lock);
    File& file = files[device];
    if (file.day != day) {
        CloseLocked(device, file);  // the rows of the day before go to its file
        file.day = day;
    }
    file.pending += row;
    file.pending.push_back('\n');
}

void Recording::Close(const std::string& device) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = files.find(device);
    if (found == files.end()) return;
    CloseLocked(found->first, found->second);
    files.erase(found);
}

void Recording::FlushLoop() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        wake.wait_for(guard, kFlushEvery, [this] { return stopping; });
        for (auto& entry : files) FlushLocked(entry.first, entry.second);
    }
}

std::string Recording::Problem() const {
    std::lock_guard<std::mutex> guard(lock);
    return problem;
}

std::uint64_t Recording::Failures() const {
    std::lock_guard<std::mutex> guard(lock);
    return failures;
}

}  // namespace serve
}  // namespace halvoctl
