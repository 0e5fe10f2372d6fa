// The number of logical processors this process may use: the CPUs of its
// affinity mask, lowered by a cgroup v2 CPU quota where one is set.
#pragma once
#include <optional>
#include <string_view>

namespace platform::runtime {

// Nothing when the system cannot tell.
std::optional<unsigned> available_cpus();

// The processors a cgroup v2 "cpu.max" line allows ("QUOTA PERIOD", rounded
// up; at least 1); nothing for "max ..." or a line that does not parse.
std::optional<unsigned> cpus_from_cpu_max(std::string_view line);

}  // namespace platform::runtime
