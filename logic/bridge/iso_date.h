// The date-and-time texts of the stored-data requests.
//
// parseIsoDateTime() reads an ISO 8601 date ("2024-05-03", or basic
// "20240503") or a date followed by a blank or "T" and a time
// ("2024-05-03 23:30", "...T23:30:15.250", basic "...T233015"), with
// an optional zone designator ("Z", "+02:00", "-0530", "+02"). A value with a
// zone is turned into UTC: its date is the UTC date. Without a zone the date
// and time are taken as written. Impossible values (month 13, 30 February,
// hour 24, minute 60, a zone past 23:59) and anything else that is not of
// this form give no value. Pure function, any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/wall_clock.h"

namespace pelko {

std::optional<LocalDateTime> parseIsoDateTime(std::string_view text);

}  // namespace pelko
