#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "cli/BatchReader.h"
#include "export/FileTarget.h"

namespace quillfen {

// A batch's files are written without a flush each (Durability::Later) and made durable here, once
// per file system for many pictures: one syncfs instead of a thousand fsyncs that queue on the
// disk. syncfs reports only the write errors met since its descriptor was opened (or last
// synced), so each output's file system is opened before its first picture is written.
class OutputSync {
public:
    using SyncCall = int (*)(int fd); // ::syncfs; a test passes one that fails

    explicit OutputSync(SyncCall sync = ::syncfs);
    ~OutputSync();
    OutputSync(const OutputSync&) = delete;
    OutputSync& operator=(const OutputSync&) = delete;

    // Opens the target's file system, once for each, before its picture is written. A folder
    // that may be written but not read gives no descriptor: then the file itself is opened,
    // once it is there (so call this again when it is written).
    void Watch(const FileTarget& target);

    // A picture written whole, waiting for its file system's flush.
    struct Made {
        int64_t line;
        QString output;
        dev_t device;
    };

    // Flushes the file systems of the made pictures, each once; a failed line for each made
    // picture whose file system could not be flushed, in the order given.
    std::vector<BatchError> Sync(const std::vector<Made>& made);

private:
    SyncCall sync_;
    std::map<dev_t, int> fileSystems_; // a descriptor open on each: a folder, or a file in it
};

} // namespace quillfen
