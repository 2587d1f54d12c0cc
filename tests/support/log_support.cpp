/*
 * Empties the log manager's list of loggers under its lock; ResetLogging adds the deletion of the
 * log file and a new InitLogging.
 */
#include "log_support.h"

#include "log/log.h"
#include "support.h"

namespace ts {

void DropLoggers() {
    LogMgr& mgr = TheLogMgr();
    EnterCriticalSection(&mgr.lock.section);
    while (mgr.loggers) {
        LogNode* node = mgr.loggers;
        mgr.loggers = node->next;
        // The list holds one reference for each node, so a logger still referenced elsewhere
        // outlives its node.
        if (--node->logger->refCount == 0) delete node->logger;
        delete node;
    }
    mgr.threshold = 0;
    LeaveCriticalSection(&mgr.lock.section);
}

void ResetLogging() {
    DropLoggers();
    DeleteFileW(LogPath().c_str());
    InitLogging();
}

}  // namespace ts
