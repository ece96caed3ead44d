#pragma once

// The process's resident memory as the kernel counts it, from /proc/self.
#include <QtGlobal>

namespace bench {

// VmRSS of /proc/self/status in kB; 0 when it cannot be read.
qint64 residentKilobytes();
// VmHWM: the highest VmRSS since the process started or since resetPeakResident().
qint64 peakResidentKilobytes();
// Starts a new peak from the current resident size; false when the kernel refuses.
bool resetPeakResident();
// Hands memory the allocator keeps free back to the system, so that what was freed before
// a measurement does not hide what the measured work allocates.
void releaseFreeMemory();

} // namespace bench
