// SPDX-License-Identifier: Apache-2.0
#include "ErrorReporter.h"

#include "Errors.h"

namespace velmora {

// Runs the handler and turns whatever it throws into one report and a false result.
bool guarded(ErrorReporter &reporter, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const VelmoraError &e) {
        // Caught before its base std::exception, so the text is not read back from UTF-8 as local
        // 8-bit.
        reporter.report(e.message());
    } catch (const std::exception &e) {
        reporter.report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reporter.report(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace velmora
