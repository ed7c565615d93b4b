#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "cli/BatchLineParser.h"
#include "export/FileTarget.h"

namespace quillfen {

// A batch's files are written without a flush each (Durability::Later) and made durable here, once
// per file system for many pictures: one syncfs instead of a thousand fsyncs that queue on the
// disk. syncfs reports only the write errors met since its descriptor was opened (or last
// synced), so each output's file system is opened before its first picture is written.
//
// The flushes run on a thread of their own, one at a time, so that the batch goes on drawing,
// reading and reporting while the disk works: each picture's report waits only for the flush that
// covers it (Begin after its file was written), never for the lines still being drawn. The thread
// makes system calls only, and takes no lock that a forked worker could need.
class OutputSync {
public:
    using SyncCall = int (*)(int fd); // ::syncfs; a test passes one that fails or waits

    explicit OutputSync(SyncCall sync = ::syncfs);
    ~OutputSync(); // waits for a flush that runs (a hung one is left to the process's end)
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

    // Flushes the file systems of the made pictures now, each once; a failed line for each made
    // picture whose file system could not be flushed, in the order given.
    std::vector<BatchError> Sync(const std::vector<Made>& made);

    // The same on the flush thread. Add a picture once it is written; Begin starts a flush of all
    // the pictures added so far, unless one runs. Descriptor is readable once it ended, and End
    // then gives its pictures: those made, and those whose file system failed (as Sync does),
    // each in the order added; false while it runs.
    void Add(Made made);
    bool Begin();
    bool Flushing() const { return flushing_; }
    size_t Waiting() const { return waiting_.size(); } // added, not yet in a flush
    qint64 OldestWaitingMs() const; // how long the first one added has waited; 0 when none
    int Descriptor() const;
    bool End(std::vector<Made>* made, std::vector<BatchError>* failed);
    // Waits for the running flush to end, at most timeoutMs (-1: as long as it takes).
    bool WaitForEnd(int timeoutMs);
    // Where no flush thread can be started (Begin refused though none runs): flushes what waits
    // here and now, with the outcome as End gives it.
    void FlushNow(std::vector<Made>* made, std::vector<BatchError>* failed);
    // Every picture not yet known to be on the disk, in a flush or waiting; none are kept after.
    std::vector<Made> GiveUp();

private:
    struct Flusher;
    std::vector<BatchError> Failures(const std::vector<Made>& made,
                                     const std::map<dev_t, int>& errors) const;

    SyncCall sync_;
    std::map<dev_t, int> fileSystems_; // a descriptor open on each: a folder, or a file in it
    std::vector<Made> waiting_;
    QElapsedTimer oldest_;
    std::vector<Made> inFlush_;
    bool flushing_ = false;
    bool noThread_ = false; // it could not be started: Begin refuses from then on
    int ended_ = -1;        // the flush thread's eventfd, made early, until the thread takes it
    std::shared_ptr<Flusher> flusher_; // shared with its thread, which may outlive this
};

} // namespace quillfen
