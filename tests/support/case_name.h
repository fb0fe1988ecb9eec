// Names the cases of a GoogleTest parameterised table after their `name`
// field, so that a failing case says which it is:
//
//   struct Case { const char* name; ... };
//   INSTANTIATE_TEST_SUITE_P(Windows, SearchTest, testing::ValuesIn(kCases), support::caseName);
//
// A name holds letters, digits and underscores only.
#pragma once

#include <string>

namespace support {

inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

} // namespace support
