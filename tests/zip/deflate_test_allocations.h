#pragma once

namespace zembra::test {

// The number of operator new calls so far in this program (the test executable replaces it).
long allocationCount();

}  // namespace zembra::test
