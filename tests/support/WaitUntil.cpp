/*
 * Polls a condition, testing it before the deadline, so it is checked at least once even with a
 * zero timeout.
 */
#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QTest>

namespace quillfen::testing {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(pollMs);
    }
}

} // namespace quillfen::testing
