// The cases of a table for GoogleTest: a case with a `name` prints as that
// name, and a parameterised test's cases are named after it, so that test
// names and failure messages stay the same from one build to the next. A
// test file takes the printer into the namespace of its cases with
// `using test_support::PrintTo;`, where GoogleTest finds it.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace test_support {

template <typename Case>
concept NamedCase = requires(const Case& c, std::ostream& out) {
    out << c.name;
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: each case named by its `name`.
struct CaseName {
    template <NamedCase Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace test_support
