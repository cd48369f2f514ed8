#ifndef HALVOCTL_SERVE_RECORDING_H
#define HALVOCTL_SERVE_RECORDING_H

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// serve --record=DIR: one CSV file per device and UTC day, DIR/DEVICE-YYYY-MM-DD.csv, with the
// header of CsvRows.h (written when the file is new). A row goes to the file of its own
// timestamp's day, so that a recording rotates at midnight UTC by itself. Rows are written
// through to the system at least every kFlushEvery, so that a killed server loses at most that
// much; a stop writes everything. An existing file of the day is appended to.
namespace halvoctl {
namespace serve {

class Recording {
public:
    explicit Recording(std::string directory);
    ~Recording();  // flushes and closes every file
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Creates the directory (and its parents) when missing and starts the flushing; false with
    // a line that says why when it cannot be written to.
    bool Start(std::string& error);

    // One row of `device`'s file, `time` its ISO 8601 timestamp (the day is its first ten
    // characters). A row that cannot be written is counted and the first reason kept.
    void Write(const std::string& device, const std::string& time, const std::string& row);

    // Why a row could not be written (the first time); empty while all went well.
    std::string Problem() const;
    // The file a device's rows of that day go to.
    std::string FileOf(const std::string& device, const std::string& day) const;

private:
    struct File {
        std::FILE* stream = nullptr;
        std::string day;
        bool dirty = false;
    };
    void FlushLoop();
    void FlushAll();
    bool OpenLocked(File& file, const std::string& device, const std::string& day);

    const std::string directory;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, File> files;
    std::string problem;
    bool stopping = false;
    std::thread flusher;
};

// A device key as a file name: letters, digits, '-' and '_' kept, anything else '_'.
std::string FileNamePart(const std::string& key);

}  // namespace serve
}  // namespace halvoctl

#endif
