#pragma once

#include <cstdint>

#include "export/FileTarget.h"

namespace quillfen {

// A resolved output handed from the main process to a worker over a packet socket
// (SOCK_SEQPACKET): its folder's descriptor (SCM_RIGHTS) and its name, so that the worker writes
// where the main process resolved and claimed, not where the path leads by the time the worker
// gets to it. One packet a target: none is ever split or merged with the next, and a closed end
// is seen.

// Sends the target for the line; false with errno when the socket takes none.
bool SendTarget(int socket, int64_t line, const FileTarget& target);

// Receives the next target, waiting for it; false when the socket ended or what came was not one
// (for another line, or without a descriptor).
bool ReceiveTarget(int socket, int64_t line, FileTarget* target);

} // namespace quillfen
