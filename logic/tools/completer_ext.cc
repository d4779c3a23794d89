/*
 * Logs ignored second completions here, so the template header needs no logger.
 */
#include "logic/tools/completer_ext.h"

#include "logic/tools/pelko_logs.h"

namespace pelko::detail {

void logSecondCompletion() { PelkoLog::info("Completer already completed: second completion ignored"); }

}  // namespace pelko::detail
