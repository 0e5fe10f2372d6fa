#include "pack/install/open.hpp"

#include "pack/curseforge/access.hpp"
#include "pack/curseforge/resolve.hpp"
#include "pack/install/archive.hpp"
#include "platform/runtime/blocking.hpp"

// GCC 12 pairs the coroutine frames' own operator delete with a global
// allocation here and warns falsely (the frames use Asio's allocator both
// ways).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tarnavel::pack::install {

using app::args::PackDescriptor;
using platform::runtime::Task;

Task<platform::Result<PackDescriptor>> pack_open(::app::Endpoints endpoints, app::CredentialStore& store,
                                                 std::string path) {
  auto reading = platform::runtime::run_blocking([path] { return read_pack_descriptor(path); });
  CO_TRY(pack, co_await std::move(reading));
  if (pack.meta.source == app::PackSource::modrinth) co_return pack;
  CO_TRY(api, curseforge_api(endpoints, store));
  auto resolving = curseforge::resolve_curseforge_files(pack_client(endpoints), std::move(api), std::move(pack.files));
  CO_TRY(resolved, co_await std::move(resolving));
  pack.files = std::move(resolved.files);
  if (!resolved.skipped.empty())
    pack.meta.summary += " (" + std::to_string(resolved.skipped.size()) + " files blocked by authors' distribution settings)";
  co_return pack;
}

}  // namespace tarnavel::pack::install
