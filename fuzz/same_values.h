#pragma once

#include "server/dataset.h"

#include <algorithm>
#include <cstdlib>

namespace fuzzing {

// Stops the run when two datasets differ in shape or in the values of their first rows.
inline void requireSameValues(const server::DataSet &a, const server::DataSet &b)
{
    if (a.fieldCount() != b.fieldCount() || a.recordCount() != b.recordCount())
        std::abort();
    const qsizetype rows = std::min<qsizetype>(a.recordCount(), 64);
    for (qsizetype r = 0; r < rows; ++r) {
        for (int f = 0; f < a.fieldCount(); ++f) {
            if (a.isNull(r, f) != b.isNull(r, f) || a.valueText(r, f) != b.valueText(r, f))
                std::abort();
            (void)a.value(r, f);
        }
    }
}

} // namespace fuzzing
