#pragma once

namespace shell {

// Local identifiers of lot rows come from one counter shared by every editor form of the
// process, so two goods groups never hand out the same "id_good" (the payment-terms records
// are keyed by it). The program entry sets its start value.
inline int addNodeCount = 0;

} // namespace shell
