// The file manager commands on a server's file host: list a folder, read and
// write a text file, create a folder, delete a path. Each is one request in
// the bearer frame; paths go to the host unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/request_frame.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::host {

struct FsEntry {
  std::string name;
  bool dir = false;
  std::uint64_t size = 0;
  std::string mtime;  // the host's own text, never interpreted
};

// The entries of a listing answer: its `entries` member, read from the
// parsed value (no positions, the last of two equal keys wins); an answer
// that is no object or has no `entries` lists nothing.
platform::Result<std::vector<FsEntry>> fs_entries_from_body(const std::string& body);
// The `content` of a read answer, decoded straight from its text.
platform::Result<std::string> fs_content_from_body(const std::string& body);

// Each answers the command's result as JSON text.
platform::runtime::Task<platform::Result<std::string>> list_host_fs(HostContext context, std::string manifest_url,
                                                                    std::string token, std::string path);
platform::runtime::Task<platform::Result<std::string>> read_host_file(HostContext context, std::string manifest_url,
                                                                      std::string token, std::string path);
platform::runtime::Task<platform::Result<std::string>> write_host_file(HostContext context, std::string manifest_url,
                                                                       std::string token, std::string path,
                                                                       std::string content);
platform::runtime::Task<platform::Result<std::string>> mkdir_host_path(HostContext context, std::string manifest_url,
                                                                       std::string token, std::string path);
platform::runtime::Task<platform::Result<std::string>> delete_host_path(HostContext context, std::string manifest_url,
                                                                        std::string token, std::string path);

}  // namespace tarnavel::host

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::host::FsEntry);
