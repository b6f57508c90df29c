// Byte strings put together for the tests.
#pragma once

#include "recording_writer.h"

namespace test_support {

// The bytes of `a` followed by those of `b`.
inline fixture::Bytes concat(fixture::Bytes a, const fixture::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test_support
