// Sets the device's clock to the phone's local time: the sync's first step.
//
// sendDeviceTime(success, failure) logs "时间设置", reads the wall clock once
// as local time, logs the fields, and sends protocol_device_time_operate (SET)
// on time 2/0 with a 20-second reply wait and no resend. Result code 0 calls
// success(); another code calls failure with its text; the time-out calls
// failure("超时"). The fields: year .. second of the local time, week 1
// (Monday) to 7 (Sunday), utcTime the seconds since the epoch, timeZone the
// offset in minutes when not negative and 720 minus it when negative.
//
// This is the same request as the command set's time setting, kept here so
// the sync does not depend on the command set's construction; PelkoSync can
// be pointed at any other time setter (PelkoSync::setTimeCommand).
//
// Loop thread only; the callbacks run from the reply dispatcher or the
// countdown.
#pragma once

#include <functional>
#include <string>

namespace pelko {

void sendDeviceTime(std::function<void()> success, std::function<void(const std::string&)> failure);

}  // namespace pelko
