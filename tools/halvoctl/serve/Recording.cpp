#include "Recording.h"

#include "CsvRows.h"

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace halvoctl {
namespace serve {
namespace {

constexpr auto kFlushEvery = std::chrono::milliseconds(250);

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
    for (auto& entry : files)
        if (entry.second.stream) std::fclose(entry.second.stream);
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

bool Recording::OpenLocked(File& file, const std::string& device, const std::string& day) {
    if (file.stream) std::fclose(file.stream);
    file.day = day;
    const std::string path = FileOf(device, day);
    file.stream = std::fopen(path.c_str(), "a");
    if (!file.stream) {
        if (problem.empty()) problem = "cannot write the recording " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::ftell(file.stream) == 0) std::fprintf(file.stream, "%s\n", kCsvHeader);
    return true;
}

void Recording::Write(const std::string& device, const std::string& time, const std::string& row) {
    const std::string day = time.substr(0, 10);
    std::lock_guard<std::mutex> guard(lock);
    File& file = files[device];
    if ((!file.stream || file.day != day) && !OpenLocked(file, device, day)) return;
    if (std::fprintf(file.stream, "%s\n", row.c_str()) < 0 && problem.empty())
        problem = "cannot write the recording " + FileOf(device, day) + ": " + std::strerror(errno);
    file.dirty = true;
}

void Recording::FlushAll() {
    for (auto& entry : files) {
        File& file = entry.second;
        if (!file.dirty || !file.stream) continue;
        if (std::fflush(file.stream) != 0 && problem.empty())
            problem =
                "cannot write the recording " + FileOf(entry.first, file.day) + ": " + std::strerror(errno);
        file.dirty = false;
    }
}

void Recording::FlushLoop() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        wake.wait_for(guard, kFlushEvery, [this] { return stopping; });
        FlushAll();
    }
}

std::string Recording::Problem() const {
    std::lock_guard<std::mutex> guard(lock);
    return problem;
}

}  // namespace serve
}  // namespace halvoctl
