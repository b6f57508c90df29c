// The other program on the Windows host: none acts there. The comparisons
// on this host run over states without a change (walk_windows_test.cpp);
// a state with one is refused, so that no test believes it was made.
#include "other_program.h"

#include <gtest/gtest.h>

namespace model {

OtherProgramAtWork::OtherProgramAtWork(const std::filesystem::path&, const std::optional<MidRunChange>& change) {
    if (change) {
        ADD_FAILURE() << "another program's change (" << change_kind_name(change->kind)
                      << ") is made on POSIX hosts only";
    }
}

OtherProgramAtWork::~OtherProgramAtWork() = default;

std::string OtherProgramAtWork::account() const { return {}; }

}  // namespace model
