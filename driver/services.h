// What a run works with, as one record: the host's operations and the
// memory functions of the inflation. The program passes the host's own; a
// test passes a record of its own (tests/support/test_host.h).
#pragma once

#include "header/inflate.h"
#include "platform/platform.h"

namespace mgx {

struct Services {
    const platform::Operations* host = &platform::host_operations();
    InflateMemory inflate_memory;
};

}  // namespace mgx
