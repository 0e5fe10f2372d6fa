// The process's limit on open files. Network programs raise the soft limit
// to the hard one at start: the soft default (often 1024) is far below what
// a page of hundreds of servers pinged at once needs, and the hard limit is
// the ceiling the system grants.
#pragma once

#include <cstddef>

namespace platform::process {

// Raises the soft RLIMIT_NOFILE to the hard limit; a failure leaves the limit
// as it was. Gives the soft limit in force afterwards.
std::size_t raise_open_file_limit();

// The soft RLIMIT_NOFILE in force now.
std::size_t open_file_limit();

}  // namespace platform::process
