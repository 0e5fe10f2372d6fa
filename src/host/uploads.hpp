// Sending a local file to a server's file host as multipart/form-data: into
// a folder of the server's files, as the server's icon or banner, or as one
// file of a modpack deploy. The file is streamed from disk with its length
// known first; a file that changes size while it is sent fails the upload.
#pragma once

#include <string>

#include "host/request_frame.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::host {

// The last component of a local path ('/' and '\' both separate), with
// ill-formed UTF-8 repaired; `fallback` when there is none ("", ".", "..").
std::string upload_file_name(std::string_view local_path, std::string_view fallback);

// Answers null once the host accepted the file.
platform::runtime::Task<platform::Result<std::string>> upload_host_file(HostContext context, std::string manifest_url,
                                                                        std::string token, std::string path,
                                                                        std::string local_path);
// Answers the address (a JSON string) under which the host serves the picture.
platform::runtime::Task<platform::Result<std::string>> upload_server_asset(HostContext context,
                                                                           std::string manifest_url, std::string token,
                                                                           std::string kind, std::string local_path);

// One file of a deploy; the caller has run the guard and built the client.
struct ServerFileUpload {
  std::string manifest_url;
  std::string access_token;
  std::string name;
  std::string category;
  std::string side;
  std::string local_path;
  std::string relpath;  // sent only when not empty
  bool required = false;
};
platform::runtime::Task<platform::Result<void>> upload_server_file(platform::http::Client client,
                                                                   ServerFileUpload file);

}  // namespace tarnavel::host
