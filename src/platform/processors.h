#pragma once

namespace zembra {

// The processors this process may run on (taskset and cgroup CPU sets count), at least 1.
int processorCount();

}  // namespace zembra
