#pragma once

#include <QString>
#include <map>
#include <sys/types.h>
#include <vector>

#include "cli/BatchReader.h"
#include "cli/StripJob.h"

namespace quillfen {

// A batch's files are written without a flush each (Durability::Later) and made durable here, once
// per file system at the end: one syncfs instead of a thousand fsyncs that queue on the disk.
// syncfs reports only the write errors met since its descriptor was opened, so each output
// folder's file system is opened before the first picture is written.
class OutputSync {
public:
    using SyncCall = int (*)(int fd); // ::syncfs; a test passes one that fails

    explicit OutputSync(const std::vector<StripJob>& jobs, SyncCall sync = ::syncfs);
    ~OutputSync();
    OutputSync(const OutputSync&) = delete;
    OutputSync& operator=(const OutputSync&) = delete;

    // Flushes the file systems of the made jobs' outputs; a failed line for each made job whose
    // file system could not be flushed, in the order given.
    std::vector<BatchError> Sync(const std::vector<const StripJob*>& made);

private:
    int DescriptorFor(const QString& output); // of the output's file system; -1 if none

    SyncCall sync_;
    std::map<QString, dev_t> folders_; // each output folder's file system
    std::map<dev_t, int> fileSystems_; // a descriptor open on each: a folder, or a file in it
};

} // namespace quillfen
