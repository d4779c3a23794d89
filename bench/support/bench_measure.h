// Measuring helpers the benchmark programs share.
//
// cpuSeconds() is the CPU time of the whole process (every thread, user and
// system); wallSeconds() a steady clock. statusKiB(field) reads one field of
// /proc/self/status (VmRSS, VmHWM, ...) in KiB, 0 when absent;
// resetPeakResident() sets the kernel's high-water mark (VmHWM) to the
// current resident size, so that a later VmHWM is the peak since then.
// median() of an empty list is 0. takeFlag() reads "--name" (value "1") or
// "--name=value" from one argument.
#pragma once

#include <string>
#include <vector>

namespace pelko::bench {

double cpuSeconds();
double wallSeconds();
long statusKiB(const char* field);
void resetPeakResident();
double median(std::vector<double> values);
bool takeFlag(const char* arg, const char* name, std::string* value);

}  // namespace pelko::bench
